#pragma once
// Importing characters and themes: a file chosen in the desktop's file dialog, read as text, and
// the clipboard's text. Neither looks inside the text.
#include <cstdint>
#include <expected>
#include <string>

#include "shell/app.hpp"

namespace nimbalo::app {

inline constexpr std::uint64_t kImportFileLimit = 2 * 1024 * 1024;

// {name, content} of the chosen file, or a failure text for the page. `path` is used exactly as
// the dialog gave it.
std::expected<shell::Json, std::string> read_import_file(const std::string& path);

// pick_import_file, read_clipboard_text.
void register_import_commands(shell::App& app);

}  // namespace nimbalo::app
