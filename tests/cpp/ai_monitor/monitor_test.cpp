#include "ai_monitor/monitor.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <future>
#include <thread>

#include "ai_monitor/control.hpp"
#include "ai_monitor/scan.hpp"
#include "common/clock.hpp"
#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

// HOME at a fixture, XDG folders unset, for one test.
class EnvHome {
  public:
    explicit EnvHome(const TempHome& home) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            if (const char* v = std::getenv(name)) saved_[name] = v;
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
    ~EnvHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            auto it = saved_.find(name);
            if (it == saved_.end())
                ::unsetenv(name);
            else
                ::setenv(name, it->second.c_str(), 1);
        }
    }

  private:
    std::map<std::string, std::string> saved_;
};

// Everything the monitor published, in order.
struct Recorder {
    std::mutex mutex;
    std::vector<Json> events;
    std::vector<AiStatusList> bridge;
    std::vector<TrayAiTexts> tray;
    std::vector<std::string> removed;

    void attach(AiMonitorState& state, const TempHome& home) {
        state.links.system_root = home / "sysroot";
        state.links.emit_status = [this](const Json& j) {
            std::lock_guard lock(mutex);
            events.push_back(j);
        };
        state.links.publish_bridge = [this](const AiStatusList& l) {
            std::lock_guard lock(mutex);
            bridge.push_back(l);
        };
        state.links.publish_tray = [this](const TrayAiTexts& t) {
            std::lock_guard lock(mutex);
            tray.push_back(t);
        };
        state.links.remove_agent_progress = [this](const std::string& id) {
            std::lock_guard lock(mutex);
            removed.push_back(id);
        };
    }
    std::tuple<std::size_t, std::size_t, std::size_t> counts() {
        std::lock_guard lock(mutex);
        return {events.size(), bridge.size(), tray.size()};
    }
};

std::string custom(std::string_view id, std::string_view state, std::uint64_t updated_at) {
    return "[{\"id\":\"" + std::string(id) + "\",\"state\":\"" + std::string(state) +
           "\",\"updated_at\":" + std::to_string(updated_at) + "}]";
}

TEST(MonitorLoop, PublishRules) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    Recorder rec;
    rec.attach(state, home);
    using Counts = std::tuple<std::size_t, std::size_t, std::size_t>;

    run_monitor_pass(state);
    EXPECT_EQ(rec.counts(), Counts(0, 0, 0)) << "an unchanged list publishes nothing";

    home.mkdir(".claude");
    run_monitor_pass(state);
    EXPECT_EQ(rec.counts(), Counts(1, 1, 1)) << "installed changed: pages, bridge and tray";

    const std::uint64_t now = now_unix_ms();
    home.write(".config/nimbalo/ai-status.json", custom("bot", "working", now), now - 5000);
    EXPECT_EQ(run_monitor_pass(state), kWorkingInterval);
    EXPECT_EQ(rec.counts(), Counts(2, 2, 2)) << "an appended entry changes the length";
    EXPECT_EQ(rec.events.back().size(), 11u);
    EXPECT_EQ(rec.tray.back().rows.size(), 10u) << "custom entries have no tray row";
    EXPECT_EQ(rec.tray.back().tooltip, "Nimbalo") << "and are not counted";

    home.write(".config/nimbalo/ai-status.json", custom("bot", "working", now + 1), now - 4000);
    run_monitor_pass(state);
    EXPECT_EQ(rec.counts(), Counts(3, 2, 2)) << "updated_at alone reaches only the pages";
    EXPECT_EQ(rec.events.back()[10]["updated_at"], now + 1);

    run_monitor_pass(state);
    EXPECT_EQ(rec.counts(), Counts(3, 2, 2));
}

TEST(MonitorLoop, ScanFinishingAfterSwitchOffDoesNotPublishOverTheIdleList) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    Recorder rec;
    rec.attach(state, home);
    const std::uint64_t now = now_unix_ms();
    home.write(".config/nimbalo/ai-status.json", custom("claude", "working", now), now);
    // The user switches the monitor off while the scan is running.
    state.links.add_throughput = [&](const Places&, std::uint64_t, AiStatusList&) {
        set_ai_monitor_enabled(state, false, std::nullopt);
    };
    run_monitor_pass(state);

    EXPECT_EQ(current_ai_statuses(state), default_ai_statuses());
    std::lock_guard lock(rec.mutex);
    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.back(), ai_statuses_to_json(default_ai_statuses()));
    EXPECT_EQ(rec.bridge.back(), default_ai_statuses());
}

TEST(MonitorLoop, ScanDriverForcesSwitchedOffToolsIdle) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    state.links.system_root = home / "sysroot";
    state.disabled = {"claude", "bot"};
    const std::uint64_t now = now_unix_ms();
    home.write(".config/nimbalo/ai-status.json",
               R"([["claude",null,"working","x"],["bot",null,"working","y"]])", now);
    auto list = scan_ai_tools(state, now);
    ASSERT_EQ(list.size(), 11u);
    for (const auto* s : {&list[3], &list[10]}) {
        EXPECT_EQ(s->state, "idle");
        EXPECT_EQ(s->detail, "");
        EXPECT_TRUE(s->installed) << "a custom entry was applied";
    }
    EXPECT_EQ(state.scan_cache.last_states.at("claude"), "idle");
}

std::string iso(std::uint64_t ms) {
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(buf) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

TEST(MonitorLoop, ThroughputOnlyForWorkingOrWaitingToolsWithTurnLogs) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    state.links.system_root = home / "sysroot";
    home.write(".claude/projects/p/s.jsonl",
               R"({"type":"assistant","timestamp":")" + iso(kNow - 10000) +
                   R"(","message":{"id":"m1","usage":{"input_tokens":100,"output_tokens":300}}})" +
                   "\n",
               kNow - 10000);
    home.write(".config/nimbalo/ai-status.json",
               "[[\"claude\",null,\"working\",\"\",0],[\"codex\",null,\"attention\",\"\",0],"
               "[\"trae\",null,\"working\",\"\",0]]",
               kNow);
    auto list = scan_ai_tools(state, kNow);
    ASSERT_TRUE(list[3].throughput);
    EXPECT_EQ(*list[3].throughput, (AiThroughput{20.0, 300, 1, kNow - 10000, true}));
    ASSERT_TRUE(list[4].throughput) << "a waiting tool without turns gets the zero record";
    EXPECT_EQ(*list[4].throughput, (AiThroughput{0, 0, 0, 0, true}));
    EXPECT_FALSE(list[5].throughput) << "no turn log for this tool";
    EXPECT_FALSE(list[0].throughput) << "idle";
}

// Hostile files in place of other tools' data: each of those readers gives up within its limits,
// and the scan still reports the tool whose files are sound.
TEST(MonitorLoop, HostileFilesOfSomeToolsLeaveTheOthersUpdating) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    state.links.system_root = home / "sysroot";
    // A FIFO where WorkBuddy keeps its database: opening it for reading would wait forever.
    home.mkdir(".workbuddy");
    ASSERT_EQ(::mkfifo((home / ".workbuddy/workbuddy.db").c_str(), 0600), 0);
    // Devin's session table replaced by an endless view.
    home.mkdir(".local/share/devin/cli");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home / ".local/share/devin/cli/sessions.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE VIEW sessions AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL "
                               "SELECT n + 1 FROM r) SELECT 'x' AS id, 0 AS main_chain_id, 0 AS "
                               "hidden, n AS last_activity_at FROM r",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Codex's state file: 8 MB of "[".
    home.write(".codex/.codex-global-state.json", std::string(8 << 20, '['), kNow - 1000);
    home.mkdir(".claude");
    home.write(".claude/projects/p/a.jsonl",
               R"({"type":"assistant","message":{"stop_reason":"tool_use","content":[{"type":"text","text":"Fixing"},{"type":"tool_use","name":"Bash"}]}})"
               "\n",
               kNow - 1000);
    for (std::uint64_t now : {kNow, kNow + 3000}) {
        auto list = scan_ai_tools(state, now);
        auto claude = std::ranges::find(list, std::string("claude"), &AiStatus::id);
        ASSERT_NE(claude, list.end());
        EXPECT_EQ(claude->state, "working") << now;
    }
}

TEST(MonitorLoop, WithoutHomeTheScanIsTheDefaultListAndRemembersNothing) {
    TempHome home;
    EnvHome env(home);
    ::unsetenv("HOME");
    AiMonitorState state;
    EXPECT_EQ(scan_ai_tools(state), default_ai_statuses());
    EXPECT_FALSE(state.scan_cache.initialized);
}

TEST(MonitorLoop, TrayTexts) {
    auto row = [](std::string state, std::string detail, bool installed) {
        AiStatus s{"claude", "Claude Code", std::move(state), std::move(detail), 0, installed, {}};
        return tray_row_text(s);
    };
    EXPECT_EQ(row("working", "一二三四五六七八九十一二三四五六七八", true),
              "◐ Claude Code · 一二三四五六七八九十一二三四五六七八");
    EXPECT_EQ(row("attention", "一二三四五六七八九十一二三四五六七八九", true),
              "● Claude Code · 一二三四五六七八九十一二三四五六七…");
    EXPECT_EQ(row("idle", "", true), "○ Claude Code · 空闲");
    EXPECT_EQ(row("blocked", "", false), "○ Claude Code · 未检测到");

    // privacy mode: no task's own words, whatever the state
    struct Private {
        const char* state;
        bool installed;
        const char* text;
    } hidden[] = {
        {"working", true, "◐ Claude Code · 运行中…"},
        {"attention", true, "● Claude Code · 待处理"},
        {"idle", true, "○ Claude Code · 空闲"},
        {"idle", false, "○ Claude Code · 未检测到"},
    };
    for (const auto& c : hidden) {
        AiStatus s{"claude", "Claude Code", c.state, "第 11 步：正在重构", 0, c.installed, {}};
        EXPECT_EQ(private_tray_row_text(s), c.text) << c.state;
    }

    struct Case {
        std::vector<std::string> states;  // of the first tools, the rest idle
        std::string submenu, tooltip;
    } cases[] = {
        {{"attention", "working", "attention", "working", "working"},
         "AI 对话进度 · 2 待处理",
         "Nimbalo · 2 个 AI 对话待处理"},
        {{"working", "idle", "working"}, "AI 对话进度 · 2 运行中", "Nimbalo · 2 个 AI 运行中"},
        {{}, "AI 对话进度", "Nimbalo"},
    };
    for (const auto& c : cases) {
        auto list = default_ai_statuses();
        for (std::size_t i = 0; i < c.states.size(); ++i) list[i].state = c.states[i];
        list.push_back({"mine", "Mine", "attention", "", 0, true, {}});
        auto texts = tray_ai_texts(list);
        EXPECT_EQ(texts.submenu, c.submenu);
        EXPECT_EQ(texts.tooltip, c.tooltip);
        ASSERT_EQ(texts.rows.size(), 10u);
        EXPECT_EQ(texts.rows[9].tool_id, "doubao_work");
    }
}

// The sleeps are ten minutes; a minute is far more than a loaded machine needs to end one.
TEST(MonitorLoop, WakeEndsTheSleepAndIsNotLost) {
    AiMonitorState state;
    wake_monitor(state);  // set during a scan
    auto start = std::chrono::steady_clock::now();
    sleep_until_woken(state, std::chrono::minutes(10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(state.wake);

    start = std::chrono::steady_clock::now();
    std::thread sleeper([&] { sleep_until_woken(state, std::chrono::minutes(10)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    set_ai_monitor_enabled(state, true, std::nullopt);  // switching on scans at once
    sleeper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(MonitorControl, SwitchingToolsOffAndOn) {
    AiMonitorState state;
    Recorder rec;
    TempHome home;
    rec.attach(state, home);
    state.disabled = {"devin"};
    state.statuses[4].state = "working";
    state.statuses[4].detail = "运行中…";
    state.statuses[4].throughput = AiThroughput{};

    set_ai_monitor_enabled(state, true, std::nullopt);
    EXPECT_EQ(state.disabled, std::set<std::string>{"devin"}) << "no list leaves the set";
    EXPECT_EQ(rec.counts(), std::make_tuple(0u, 0u, 0u)) << "nothing changed";

    set_ai_monitor_enabled(state, true, std::vector<std::string>{"codex", " ", ""});
    EXPECT_EQ(state.disabled, std::set<std::string>{"codex"});
    EXPECT_EQ(state.statuses[4].state, "idle");
    EXPECT_EQ(state.statuses[4].detail, "");
    EXPECT_FALSE(state.statuses[4].throughput);
    EXPECT_EQ(rec.counts(), std::make_tuple(1u, 1u, 1u));
    EXPECT_TRUE(state.wake);

    state.statuses[0].installed = true;
    state.wake = false;
    set_ai_monitor_enabled(state, false, std::nullopt);
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(state.wake) << "switching off does not scan";
    EXPECT_EQ(rec.events.back(), ai_statuses_to_json(default_ai_statuses()));
    EXPECT_EQ(state.disabled, std::set<std::string>{"codex"}) << "the set is kept";
}

TEST(MonitorControl, DismissClearsAttentionAndTheHoldButNotWork) {
    AiMonitorState state;
    Recorder rec;
    TempHome home;
    rec.attach(state, home);
    state.scan_cache.claude.held_since = 5;
    state.statuses[3].state = "attention";
    state.statuses[3].detail = "已回复";
    state.statuses[3].updated_at = 5;
    state.statuses[4].state = "working";

    dismiss_ai_tool_attention(state, "claude");
    dismiss_ai_tool_attention(state, "codex");
    dismiss_ai_tool_attention(state, "nobody");

    EXPECT_EQ(state.scan_cache.claude.held_since, 0u);
    EXPECT_EQ(state.statuses[3].state, "idle");
    EXPECT_EQ(state.statuses[3].detail, "");
    EXPECT_EQ(state.statuses[3].updated_at, 5u);
    EXPECT_EQ(state.statuses[4].state, "working");
    EXPECT_TRUE(state.scan_cache.dismissed_at.contains("nobody"));
    EXPECT_EQ(rec.removed, (std::vector<std::string>{"claude", "codex", "nobody"}));
    EXPECT_EQ(rec.counts(), std::make_tuple(3u, 3u, 3u)) << "every dismissal publishes";
}

// A day of the user's own tools under ever new ids: the scan memory keeps the states of the
// entries listed now and the dismissals that still hide something, not one entry per id seen.
TEST(MonitorLoop, ScanMemoryDoesNotGrowWithEveryIdOfTheStatusFile) {
    TempHome home;
    EnvHome env(home);
    AiMonitorState state;
    for (int i = 0; i < 200; ++i) {
        const std::string id = "task-" + std::to_string(i);
        const std::uint64_t now = now_unix_ms();
        home.write(".config/nimbalo/ai-status.json", custom(id, "attention", now), now - i);
        scan_ai_tools(state, now);
        dismiss_ai_tool_attention(state, id);
    }
    dismiss_ai_tool_attention(state, "claude");
    scan_ai_tools(state, now_unix_ms());
    EXPECT_EQ(state.scan_cache.dismissed_at.size(), 201u) << "recent dismissals still hide";

    const std::uint64_t later = now_unix_ms() + 11 * 60 * 1000;
    home.write(".config/nimbalo/ai-status.json", custom("task-last", "working", later), later);
    AiStatusList list = scan_ai_tools(state, later);

    const auto& cache = state.scan_cache;
    EXPECT_EQ(cache.last_states.size(), list.size());
    EXPECT_EQ(cache.last_states.size(), std::size(kBuiltinTools) + 1);
    EXPECT_TRUE(cache.last_states.contains("task-last"));
    EXPECT_FALSE(cache.last_states.contains("task-0"));
    EXPECT_EQ(cache.dismissed_at.size(), 1u);
    EXPECT_TRUE(cache.dismissed_at.contains("claude"));
}

class FakeActivator : public AppActivator {
  public:
    explicit FakeActivator(std::set<std::string> working) : working_(std::move(working)) {}
    bool activate(const std::string& name) override {
        std::lock_guard lock(mutex);
        tried.push_back(name);
        done.notify_all();
        return working_.contains(name);
    }
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::string> tried;

  private:
    std::set<std::string> working_;
};

TEST(MonitorControl, FocusTriesTheNamesInOrderUntilOneWorks) {
    struct Case {
        std::string id;
        std::set<std::string> present;
        std::vector<std::string> tried;
    } cases[] = {
        {"claude", {"Terminal"}, {"Claude", "iTerm", "Warp", "Terminal"}},
        {"trae", {"Trae CN"}, {"Trae CN"}},
        {"doubao", {}, {"Doubao", "豆包"}},
        {"mine", {"mine"}, {}},
    };
    for (const auto& c : cases) {
        AiMonitorState state;
        auto fake = std::make_shared<FakeActivator>(c.present);
        state.links.activator = fake;
        focus_ai_tool_now(state, c.id);
        EXPECT_EQ(fake->tried, c.tried) << c.id;
        EXPECT_TRUE(state.scan_cache.dismissed_at.contains(c.id));
    }
}

TEST(MonitorControl, FocusFromTheMainThreadDoesNotWaitForARunningScan) {
    auto state = std::make_shared<AiMonitorState>();
    auto fake = std::make_shared<FakeActivator>(std::set<std::string>{"Trae CN"});
    state->links.activator = fake;
    state->links.run_in_background = [](std::function<void()> job) {
        std::thread(std::move(job)).detach();
    };
    std::unique_lock scan(state->scan_lock);  // a scan is running
    focus_ai_tool_app(state, "trae");         // returns at once
    EXPECT_TRUE(fake->tried.empty());
    scan.unlock();
    std::unique_lock lock(fake->mutex);
    ASSERT_TRUE(
        fake->done.wait_for(lock, std::chrono::seconds(10), [&] { return !fake->tried.empty(); }));
    EXPECT_EQ(fake->tried, std::vector<std::string>{"Trae CN"});
}

}  // namespace
}  // namespace nimbalo::ai_monitor
