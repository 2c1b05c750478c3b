#include "app/backend.hpp"

#include <atomic>
#include <cstdlib>

#include "shell/headless/backend.hpp"

namespace nimbalo::app {

namespace {

std::atomic<BackendFactory> desktop_factory{nullptr};

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

}  // namespace

void set_desktop_backend(BackendFactory factory) {
    desktop_factory = factory;
}

std::unique_ptr<shell::Backend> make_backend() {
    if (BackendFactory factory = desktop_factory.load(); factory && has_display()) {
        if (auto backend = factory()) return backend;
    }
    return std::make_unique<shell::headless::HeadlessBackend>();
}

}  // namespace nimbalo::app
