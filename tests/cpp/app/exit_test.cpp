// The orderly exit, in forked children: the fallback must end the process with 0 even when the
// main thread never comes back.
#include "app/exit.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/dispatcher.hpp"
#include "shell/headless/backend.hpp"

namespace nimbalo::app {
namespace {

using namespace std::chrono_literals;

struct ChildEnd {
    int exit_code = -1;  // -1: killed by a signal or still running after the limit
    std::chrono::milliseconds after{};
};

// Runs `body` in a forked child and waits up to 5 s for it.
template <class Body>
ChildEnd run_child(Body body) {
    std::fflush(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::_Exit(99);  // the body was expected to end the process itself
    }
    ChildEnd end;
    int status = 0;
    while (std::chrono::steady_clock::now() - start < 5s) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            end.after = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return end;
        }
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    end.after = 5s;
    return end;
}

// An app on the main thread of the child. A main-thread job answers a page's quit_app call and
// then does `stall` before the loop gets control back.
template <class Stall>
void quit_from_page(Stall stall) {
    shell::App app(std::make_unique<shell::headless::HeadlessBackend>());
    register_page_commands(app);
    app.set_setup([&](shell::App& a) -> std::expected<void, std::string> {
        a.backend().post_to_main([&a, stall] {
            a.handle_invoke(
                {"quit_app", shell::Json::object(), false, "main", [](shell::Reply) {}});
            stall();
        });
        return {};
    });
    int code = app.run({});
    // The loop ended in order: tell the parent apart from the fallback's 0.
    std::_Exit(code == 0 ? 7 : 8);
}

TEST(OrderlyExit, EndsTheLoopWhenTheMainThreadIsFree) {
    auto end = run_child([] { quit_from_page([] {}); });
    EXPECT_EQ(end.exit_code, 7);
    EXPECT_LT(end.after, 700ms);
}

TEST(OrderlyExit, FallbackEndsAStuckProcessWithZeroAfter700ms) {
    auto end = run_child([] { quit_from_page([] { std::this_thread::sleep_for(10s); }); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_GE(end.after, 700ms);
    EXPECT_LT(end.after, 1500ms);
}

TEST(OrderlyExit, FallbackWorksWithoutAnyEventLoop) {
    // Never runs: the request cannot be delivered, the fallback still ends the process.
    auto end = run_child([] {
        shell::App app(std::make_unique<shell::headless::HeadlessBackend>());
        request_app_exit(app);
        std::this_thread::sleep_for(10s);
    });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_LT(end.after, 1500ms);
}

}  // namespace
}  // namespace nimbalo::app
