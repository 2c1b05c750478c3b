// The orderly exit, in forked children: the fallback must end the process with 0 even when the
// main thread never comes back.
#include "shell/exit.hpp"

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

const config::AppContext& built_context() {
    static const config::AppContext context = *config::build_app_context();
    return context;
}

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kChildLimit = 60s;
// A main thread that never comes back within the child's limit.
constexpr auto kStuck = 10min;

struct ChildEnd {
    int exit_code = -1;  // -1: killed by a signal or still running after the limit
    std::chrono::milliseconds after{};
};

// Runs `body` in a forked child and waits up to a minute for it (generous: a loaded machine).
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
    while (std::chrono::steady_clock::now() - start < kChildLimit) {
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
    end.after = kChildLimit;
    return end;
}

// An app on the main thread of the child. A main-thread job answers a page's quit_app call and
// then does `stall` before the loop gets control back.
template <class Stall>
void quit_from_page(Stall stall) {
    shell::App app(std::make_unique<shell::headless::HeadlessBackend>());
    register_page_commands(app, built_context());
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
    built_context();  // in the parent, so that the child starts at once
    // On a heavily loaded machine one run can take longer than the fallback's delay; an orderly
    // exit that is really broken fails every attempt.
    ChildEnd end;
    for (int attempt = 0; attempt < 3 && end.exit_code != 7; ++attempt)
        end = run_child([] { quit_from_page([] {}); });
    EXPECT_EQ(end.exit_code, 7);  // the loop ended before the fallback fired
}

// A 0 can only come from the fallback: the stuck main thread would never end the child in time.
TEST(OrderlyExit, FallbackEndsAStuckProcessWithZeroAfter700ms) {
    built_context();
    auto end = run_child([] { quit_from_page([] { std::this_thread::sleep_for(kStuck); }); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_GE(end.after, 700ms);
}

TEST(OrderlyExit, FallbackWorksWithoutAnyEventLoop) {
    // Never runs: the request cannot be delivered, the fallback still ends the process.
    auto end = run_child([] {
        shell::App app(std::make_unique<shell::headless::HeadlessBackend>());
        shell::request_app_exit(app);
        std::this_thread::sleep_for(kStuck);
    });
    EXPECT_EQ(end.exit_code, 0);
}

}  // namespace
}  // namespace nimbalo::app
