#pragma once
#include <memory>

#include "ai_monitor/state.hpp"
#include "cursor_theme/registry.hpp"
#include "platform/input_tap.hpp"
#include "shell/app.hpp"

namespace nimbalo::app {

using BackendFactory = std::unique_ptr<shell::Backend> (*)();

// What only the desktop build has: the GTK backend, bringing other tools' windows to the front,
// the global input tap and the X cursor registry. Set by the entry point before app_main.
struct DesktopParts {
    BackendFactory backend = nullptr;
    std::shared_ptr<ai_monitor::AppActivator> (*activator)() = nullptr;
    std::unique_ptr<InputPlatform> (*input)() = nullptr;
    // Whether the pages are drawn by a software rasteriser.
    bool (*software_rendering)() = nullptr;
    cursor_theme::CursorRegistryOpener cursor_registry = nullptr;
};

void set_desktop_parts(DesktopParts parts);
// Kept for callers that only have a backend.
void set_desktop_backend(BackendFactory factory);

// The desktop backend when there is one and a display to show it on (DISPLAY set), otherwise the
// headless backend. A desktop build without DISPLAY says so in one line.
std::unique_ptr<shell::Backend> make_backend();

// The desktop parts when make_backend chose the desktop backend; empty parts otherwise.
DesktopParts active_desktop_parts();

}  // namespace nimbalo::app
