#pragma once
// Showing a file or folder selected in the user's file manager.
#include <expected>
#include <string>

#include "shell/app.hpp"

namespace nimbalo::zoma_widget {

// "file not found" when nothing exists at `path`; otherwise the file manager is asked to show it
// (not waited for) and only a failure to ask at all is reported. Main thread.
std::expected<void, std::string> reveal_in_finder(shell::Backend& backend, const std::string& path);

}  // namespace nimbalo::zoma_widget
