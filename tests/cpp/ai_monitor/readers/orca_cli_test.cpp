#include "ai_monitor/readers/orca_cli.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ai_monitor/fixture.hpp"
#include "ai_monitor/readers/fake_orca.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

// Gone, or a zombie waiting for init: no longer running either way.
bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(OrcaCli, AnswersOnlyWhenTheToolEndsWellWithText) {
    TempHome home;
    FakeOrca orca(home / "fake");
    const std::string big(3 * 1024 * 1024, 'a');
    struct Case {
        std::string name;
        std::string out;
        int exit_code;
        std::string before;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"valid JSON and exit 0", R"({"ok":true})", 0, "", R"({"ok":true})"},
        {"valid JSON but exit 1", R"({"ok":true})", 1, "", std::nullopt},
        {"nothing printed is an empty answer", "", 0, "", ""},
        {"an invalid UTF-8 byte", "{\"a\":\"\xFF\"}", 0, "", std::nullopt},
        {"killed by a signal", "x", 0, "kill -9 $$", std::nullopt},
        {"more than 2 MiB: the first 2 MiB", big, 0, "", big.substr(0, kOrcaOutputMax)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orca.answer("worktrees", c.out, c.exit_code, c.before);
        EXPECT_EQ(run_orca_cli(orca.tool(), {"worktree", "ps"}), c.expected);
    }
}

TEST(OrcaCli, ATimeOutKillsTheToolAndWhatItStarted) {
    TempHome home;
    FakeOrca orca(home / "fake");
    const auto pid_file = home / "grandchild.pid";
    // Without the time-out the tool would answer after 10 minutes, and what it started would
    // hold its output open as long.
    orca.answer("worktrees", R"({"ok":true})", 0,
                "sleep 600 & echo $! > '" + pid_file.string() + "'; sleep 600");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_orca_cli(orca.tool(), {"worktree"}, std::chrono::milliseconds(700)),
              std::nullopt);
    // far more than a loaded machine needs
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    pid_t grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         process_running(grandchild) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(process_running(grandchild)) << "a process the tool started outlived the run";
}

TEST(OrcaCli, TheCallingAgentsSessionIsNotPassedOn) {
    TempHome home;
    FakeOrca orca(home / "fake");
    ::setenv("ORCA_AGENT_SESSION_ID", "sentinel-session", 1);
    ::setenv("ORCA_TERMINAL_HANDLE", "sentinel-terminal", 1);
    auto env = run_orca_cli(orca.tool(), {"env"});
    ::unsetenv("ORCA_AGENT_SESSION_ID");
    ::unsetenv("ORCA_TERMINAL_HANDLE");
    ASSERT_TRUE(env);
    EXPECT_EQ(env->find("sentinel-"), std::string::npos);
    EXPECT_NE(env->find("HOME="), std::string::npos);
    EXPECT_NE(env->find("PATH="), std::string::npos);
}

TEST(OrcaCli, DataFoldersAreListedOnce) {
    TempHome home;
    Places places = home.places();
    auto dirs = orca_data_dirs(places);
    EXPECT_EQ(dirs, (std::vector<std::filesystem::path>{home / ".config/orca",
                                                        home / "Library/Application Support/orca",
                                                        home / ".orca"}));
    places.config_home = home.path();
    places.home = home.path();
    dirs = orca_data_dirs(places);
    EXPECT_EQ(std::count(dirs.begin(), dirs.end(), home / "orca"), 1);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
