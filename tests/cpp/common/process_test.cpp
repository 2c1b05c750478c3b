#include "common/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

namespace fs = std::filesystem;

// Running (a zombie waiting for its reaper counts as gone).
bool pid_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

pid_t read_pid(const fs::path& file) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// Children of this process, in any state (zombies included).
int child_count() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        if (rest >> state >> ppid && ppid == ::getpid()) ++n;
    }
    return n;
}

TEST(RunProcess, ExitCodesAndOutput) {
    struct Case {
        std::vector<std::string> argv;
        int code;
        std::string out, err;
    } cases[] = {
        {{"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 3, "out", "err"},
        {{"sh", "-c", "exit 0"}, 0, "", ""},            // found on PATH
        {{"/bin/sh", "-c", "kill -9 $$"}, -1, "", ""},  // killed by a signal
        {{"printf", "%s|", "a b", "$HOME", "'q'", ";ls"}, 0, "a b|$HOME|'q'|;ls|", ""},  // no shell
    };
    for (const Case& c : cases) {
        auto r = run_process(c.argv);
        ASSERT_TRUE(r) << c.argv[0] << ": " << r.error();
        EXPECT_EQ(r->exit_code, c.code) << c.argv.back();
        EXPECT_EQ(r->out, c.out) << c.argv.back();
        EXPECT_EQ(r->err, c.err) << c.argv.back();
        EXPECT_FALSE(r->timed_out);
    }
}

TEST(RunProcess, StartFailuresAreValues) {
    TempDir dir;
    dir.write("not-exec", "#!/bin/sh\n");
    struct Case {
        std::vector<std::string> argv;
    } cases[] = {
        {{}},
        {{""}},
        {{"/nonexistent/program"}},
        {{"no-such-program-nimbalo"}},
        {{(dir / "not-exec").string()}},
        {{"/bin/echo", std::string("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        auto r = run_process(c.argv);
        EXPECT_FALSE(r) << (c.argv.empty() ? "(empty)" : c.argv[0]);
    }
}

TEST(RunProcess, StdinIsFedAndLargeOutputDoesNotDeadlock) {
    std::string big(1 << 20, 'z');
    ProcessOptions opts;
    opts.stdin_text = big;
    auto r = run_process({"cat"}, opts);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out.size(), big.size());

    // Without stdin text the child reads end of file, never our own stdin.
    auto empty = run_process({"cat"});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->out, "");
}

TEST(RunProcess, ChildThatStopsReadingDoesNotKillUs) {
    ProcessOptions opts;
    opts.stdin_text = std::string(4 << 20, 'x');  // more than a pipe holds
    auto r = run_process({"/bin/sh", "-c", "head -c 1 >/dev/null; echo done"}, opts);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "done\n");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(RunProcess, OutputBeyondTheCapIsDropped) {
    ProcessOptions opts;
    opts.max_output = 10;
    auto r = run_process({"/bin/sh", "-c", "head -c 100000 /dev/zero; echo tail >&2"}, opts);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out.size(), 10u);
    EXPECT_EQ(r->err, "tail\n");
    EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, TimeoutKillsTheWholeGroup) {
    TempDir dir;
    fs::path pidfile = dir / "grandchild.pid";
    ProcessOptions opts;
    opts.timeout = 300ms;
    auto start = std::chrono::steady_clock::now();
    // The grandchild keeps the output pipes open and would outlive a plain kill of the child.
    auto r =
        run_process({"/bin/sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", pidfile.string()}, opts);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->exit_code, -1);
    // far more than a loaded machine needs, far less than the grandchild's ten minutes
    EXPECT_LT(took, 60s);
    pid_t grandchild = read_pid(pidfile);
    ASSERT_GT(grandchild, 0);
    for (auto end = std::chrono::steady_clock::now() + 30s;
         pid_alive(grandchild) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(pid_alive(grandchild)) << "grandchild survived the time-out";
    EXPECT_EQ(child_count(), 0);
}

TEST(RunProcess, WithoutOwnGroupOnlyTheChildIsKilled) {
    ProcessOptions opts;
    opts.timeout = 200ms;
    opts.own_process_group = false;
    auto r = run_process({"sleep", "30"}, opts);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(child_count(), 0);
}

TEST(RunProcess, ReturnsWhenTheChildEndsEvenIfADescendantHoldsThePipes) {
    TempDir dir;
    fs::path pidfile = dir / "bg.pid";
    ProcessOptions opts;
    // Waiting for the descendant's ten minutes would run into the time-out: a generous one.
    opts.timeout = 60s;
    auto r = run_process(
        {"/bin/sh", "-c", "echo started; sleep 600 & echo $! > \"$0\"", pidfile.string()}, opts);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_EQ(r->out, "started\n");
    if (pid_t bg = read_pid(pidfile); bg > 0) ::kill(bg, SIGKILL);
}

TEST(RunProcess, ChildGetsDefaultSignalHandling) {
    // An ignored SIGPIPE in this process must not leak into children.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    auto r =
        run_process({"/bin/sh", "-c", "yes | head -c 1 >/dev/null; grep SigIgn /proc/self/status"});
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(r);
    // SIGPIPE is signal 13: bit 12 of the mask.
    auto pos = r->out.find("SigIgn:");
    ASSERT_NE(pos, std::string::npos);
    unsigned long long mask = std::stoull(r->out.substr(pos + 7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << 12), 0u) << r->out;
}

TEST(SpawnDetached, ChildIsReapedAndGetsNoOutputOfOurs) {
    TempDir dir;
    fs::path where = dir / "fds";
    ASSERT_TRUE(spawn_detached(
        {"/bin/sh", "-c", "readlink /proc/self/fd/0 /proc/self/fd/2 > \"$0\"", where.string()}));
    ASSERT_TRUE(spawn_detached({"/bin/true"}));
    for (int i = 0; i < 500 && child_count() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(child_count(), 0) << "a detached child was left unreaped";
    std::ifstream in(where);
    std::string in_target, err_target;
    std::getline(in, in_target);
    std::getline(in, err_target);
    EXPECT_EQ(in_target, "/dev/null");
    EXPECT_EQ(err_target, "/dev/null");
    EXPECT_FALSE(spawn_detached({"/nonexistent/tool"}));
    EXPECT_FALSE(spawn_detached({}));
}

TEST(SpawnDetached, WaitingTellsHowTheChildEndedOrThatItStillRuns) {
    struct Row {
        std::vector<std::string> argv;
        std::optional<int> ended;
    };
    const Row rows[] = {
        {{"/bin/true"}, 0},
        {{"/bin/sh", "-c", "exit 3"}, 3},
        {{"/bin/sh", "-c", "kill -9 $$"}, -1},
    };
    for (const Row& r : rows) {
        auto ended = spawn_detached_and_wait(r.argv, std::chrono::minutes(2));
        ASSERT_TRUE(ended) << r.argv.back();
        EXPECT_EQ(*ended, r.ended) << r.argv.back();
    }
    // not waited for long enough: still running, and reaped later
    auto running = spawn_detached_and_wait({"/bin/sleep", "3"}, 0ms);
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, std::nullopt);
    EXPECT_FALSE(spawn_detached_and_wait({"/nonexistent/tool"}, 0ms));
}

TEST(FindOnPath, SkipsEmptyRelativeAndNonExecutableEntries) {
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path plain = dir / "plain";
    fs::create_directories(bin);
    fs::create_directories(plain);
    dir.write("bin/tool", "#!/bin/sh\n");
    ::chmod((bin / "tool").c_str(), 0755);
    dir.write("plain/tool", "#!/bin/sh\n");        // not executable
    fs::create_directories(dir / "cwd" / "tool");  // a folder named like the tool
    dir.write("cwd/other", "#!/bin/sh\n");
    ::chmod((dir / "cwd" / "other").c_str(), 0755);

    fs::path old_cwd = fs::current_path();
    fs::current_path(dir / "cwd");
    struct Case {
        std::string path;
        std::string name;
        std::optional<std::string> found;
    } cases[] = {
        {plain.string() + ":" + bin.string(), "tool", (bin / "tool").string()},
        {plain.string() + ":" + bin.string() + "/", "tool", (bin / "tool").string()},
        {":.:" + bin.string(), "other", std::nullopt},          // only in the working folder
        {"::" + (dir / "cwd").string(), "tool", std::nullopt},  // a folder is no program
        {"", "tool", std::nullopt},
        {bin.string(), "", std::nullopt},
        {bin.string(), "../bin/tool", std::nullopt},
        {bin.string(), "missing", std::nullopt},
        {bin.string(), std::string("tool\0x", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv path("PATH", c.path.c_str());
        EXPECT_EQ(find_on_path(c.name), c.found) << c.path << " " << c.name;
    }
    {
        ScopedEnv path("PATH", nullptr);
        EXPECT_EQ(find_on_path("sh"), std::nullopt);
    }
    fs::current_path(old_cwd);
}

}  // namespace
}  // namespace nimbalo
