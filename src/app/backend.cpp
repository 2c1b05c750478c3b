#include "app/backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/headless/backend.hpp"

namespace nimbalo::app {

namespace {

std::mutex parts_lock;
DesktopParts desktop;
bool desktop_active = false;

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

}  // namespace

void set_desktop_parts(DesktopParts parts) {
    std::lock_guard lock(parts_lock);
    desktop = parts;
}

void set_desktop_backend(BackendFactory factory) {
    std::lock_guard lock(parts_lock);
    desktop = DesktopParts{factory};
}

std::unique_ptr<shell::Backend> make_backend() {
    DesktopParts parts;
    {
        std::lock_guard lock(parts_lock);
        parts = desktop;
        desktop_active = false;
    }
    if (parts.backend && !has_display())
        std::fputs("[nimbalo] no display (DISPLAY is not set): running without windows\n", stderr);
    else if (parts.backend) {
        if (auto backend = parts.backend()) {
            std::lock_guard lock(parts_lock);
            desktop_active = true;
            return backend;
        }
    }
    // Nobody reads a display-less run's event records: it keeps the latest few, not the
    // thousands (megabytes) the tests look through.
    constexpr std::size_t kDisplaylessEventRecords = 16;
    return std::make_unique<shell::headless::HeadlessBackend>(kDisplaylessEventRecords);
}

DesktopParts active_desktop_parts() {
    std::lock_guard lock(parts_lock);
    return desktop_active ? desktop : DesktopParts{};
}

}  // namespace nimbalo::app
