#include "shell/exit.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace nimbalo::shell {

namespace {

constexpr auto kFallbackDelay = std::chrono::milliseconds(700);

}  // namespace

void request_app_exit(App& app) {
    app.exit(0);
    try {
        // Touches nothing shared: it must work while the main thread is stuck or unwinding.
        std::thread([] {
            std::this_thread::sleep_for(kFallbackDelay);
            std::fflush(nullptr);
            std::_Exit(0);
        }).detach();
    } catch (const std::system_error&) {
        // The exit request is already on its way; only the guarantee is lost.
        std::fputs("failed to spawn thread\n", stderr);
    }
}

}  // namespace nimbalo::shell
