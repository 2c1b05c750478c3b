#pragma once
#include <memory>

#include "shell/app.hpp"

namespace nimbalo::app {

// The GTK backend for an X11 display, its page data kept under the configured identifier;
// nothing when no display can be opened.
std::unique_ptr<shell::Backend> make_desktop_backend();

}  // namespace nimbalo::app
