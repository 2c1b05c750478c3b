#pragma once
#include <memory>

#include "shell/app.hpp"

namespace nimbalo::app {

using BackendFactory = std::unique_ptr<shell::Backend> (*)();

// The desktop backend, when this executable has one (set by the entry point before app_main).
void set_desktop_backend(BackendFactory factory);

// The desktop backend when there is one and a display to show it on (DISPLAY set), otherwise the
// headless backend.
std::unique_ptr<shell::Backend> make_backend();

}  // namespace nimbalo::app
