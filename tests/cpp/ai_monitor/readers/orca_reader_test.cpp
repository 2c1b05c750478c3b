#include <gtest/gtest.h>

#include "ai_monitor/fixture.hpp"
#include "ai_monitor/readers/fake_orca.hpp"
#include "ai_monitor/readers/orca.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

std::string listing(const std::string& worktrees) {
    return R"({"ok":true,"result":{"worktrees":[)" + worktrees + "]}}";
}
const std::string kWorking =
    R"({"worktreeId":"w1","displayName":"api","agents":[{"orcaSessionId":"a1","state":"working","taskTitle":"Build","updatedAt":10}]})";
const std::string kIdle =
    R"({"worktreeId":"w1","displayName":"api","agents":[{"orcaSessionId":"a1","state":"idle","updatedAt":10}]})";
const std::string kWaiting =
    R"({"worktreeId":"w2","displayName":"web","agents":[{"orcaSessionId":"a2","state":"waiting","question":"Apply patch?","updatedAt":20}]})";
const std::string kWaitingToo =
    R"({"worktreeId":"w3","displayName":"db","agents":[{"orcaSessionId":"a3","state":"needs_input","question":"Drop table?","updatedAt":30}]})";
const std::string kUnread =
    R"({"worktreeId":"w4","displayName":"docs","unread":true,"lastActivityAt":5})";

struct OrcaStep {
    std::optional<std::string> answer;  // the worktree listing; none keeps the last one
    int exit_code;
    std::uint64_t now;
    bool first_scan;
    std::string state;
    std::string detail;
    std::uint64_t dismissed = 0;
};

void run_orca_steps(const std::string& name, const std::vector<OrcaStep>& steps) {
    TempHome home;
    FakeOrca orca(home / "fake");
    OrcaMemory memory;
    const Places places = home.places();
    const std::map<std::string, std::string> last;
    const Stamp stamp{kNow - 1000, 10};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(name + ", scan " + std::to_string(i + 1));
        if (step.answer) orca.answer("worktrees", *step.answer, step.exit_code);
        AiStatus s = read_orca_status({places, step.now, step.dismissed, step.first_scan, last},
                                      memory, orca.tool(), stamp);
        EXPECT_EQ(s.state, step.state);
        EXPECT_EQ(s.detail, step.detail);
        EXPECT_TRUE(s.installed);
    }
}

TEST(OrcaReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<OrcaStep> steps;
    };
    const std::vector<Case> cases = {
        {"what waits at start-up is not announced; a new waiting item is, with the set's size",
         {
             {listing(kWorking + "," + kWaiting), 0, T, true, "working", "api · Build"},
             {listing(kWorking + "," + kWaiting + "," + kWaitingToo), 0, T + 3000, false,
              "attention", "待确认 (2) · Drop table?"},
             {std::nullopt, 0, T + 6000, false, "attention", "待确认 (2) · Drop table?"},
             // The hold is over 90 s: the set is acknowledged and work shows again.
             {std::nullopt, 0, T + 3000 + 90001, false, "working", "api · Build"},
         }},
        {"the first usable listing primes what was seen even when it comes late",
         {
             {listing(kWorking), 1, T, true, "idle", ""},
             {listing(kWaiting + "," + kUnread), 0, T + 15000, false, "idle", ""},
             {listing(kWaiting + "," + kWaitingToo + "," + kUnread), 0, T + 30000, false,
              "attention", "待确认 (2) · Drop table?"},
         }},
        {"work that stops is reported finished once, for 35 s",
         {
             {listing(kWorking), 0, T, true, "working", "api · Build"},
             {listing(kIdle), 0, T + 3000, false, "attention", "已完成 · api"},
             {std::nullopt, 0, T + 3000 + 35000, false, "attention", "已完成 · api"},
             {std::nullopt, 0, T + 3000 + 35001, false, "idle", ""},
         }},
        {"a new unread reply is announced; a dismissal hides it",
         {
             {listing(kIdle), 0, T, true, "idle", ""},
             {listing(kIdle + "," + kUnread), 0, T + 10000, false, "attention", "有新回复 · docs"},
             {std::nullopt, 0, T + 11000, false, "idle", "", T + 10000},
         }},
        {"a failed listing answers from memory and retries after 15 s",
         {
             {listing(kWorking), 0, T, true, "working", "api · Build"},
             {"garbage", 0, T + 3000, false, "working", "api · Build"},
             {listing(kIdle), 0, T + 10000, false, "working", "api · Build"},
             {std::nullopt, 0, T + 18000, false, "attention", "已完成 · api"},
         }},
    };
    for (const auto& c : cases) run_orca_steps(c.name, c.steps);
}

TEST(OrcaReader, NoToolRunWhileOrcaIsQuiet) {
    TempHome home;
    FakeOrca orca(home / "fake");
    orca.answer("worktrees", listing(kWorking));
    OrcaMemory memory;
    const std::map<std::string, std::string> last;
    const Places places = home.places();
    auto s = read_orca_status({places, kNow, 0, true, last}, memory, orca.tool(),
                              Stamp{kNow - 600'001, 10});
    EXPECT_EQ(s.state, "idle");
    EXPECT_EQ(orca.calls(), "");
    s = read_orca_status({places, kNow, 0, true, last}, memory, std::nullopt, Stamp{kNow, 10});
    EXPECT_EQ(s.state, "idle");
    EXPECT_EQ(orca.calls(), "");
}

TEST(OrcaReader, BotNamesThatLookLikeOptionsAreNeverPassed) {
    TempHome home;
    FakeOrca orca(home / "fake");
    orca.answer("worktrees", listing(R"({"worktreeId":"w","bot":"--exec=rm"},{"bot":"ok"})"));
    orca.answer("bot-ok",
                R"({"ok":true,"items":[{"uid":"u","status":"needs_you","title":"Go?"}]})");
    OrcaMemory memory;
    const std::map<std::string, std::string> last;
    read_orca_status({home.places(), kNow, 0, true, last}, memory, orca.tool(), Stamp{kNow, 10});
    EXPECT_EQ(orca.calls(),
              "worktree ps --since 30m --limit 20 --json\n"
              "bot item list --bot ok --status needs-you --limit 5 --json\n");
    ASSERT_EQ(memory.bot_items.size(), 1u);
    EXPECT_EQ(memory.bot_items[0].key, "bot:u:Go?");
}

TEST(OrcaReader, TheBotPassStopsAtItsTimeBudget) {
    TempHome home;
    FakeOrca orca(home / "fake");
    orca.answer("worktrees", listing(R"({"bot":"a"},{"bot":"b"},{"bot":"c"})"));
    for (std::string bot : {"a", "b", "c"}) orca.answer("bot-" + bot, "{}", 0, "sleep 5");
    OrcaMemory memory;
    const std::map<std::string, std::string> last;
    read_orca_status({home.places(), kNow, 0, true, last}, memory, orca.tool(), Stamp{kNow, 10});
    EXPECT_EQ(orca.calls(),
              "worktree ps --since 30m --limit 20 --json\n"
              "bot item list --bot a --status needs-you --limit 5 --json\n"
              "bot item list --bot b --status needs-you --limit 5 --json\n");
    EXPECT_EQ(memory.next_bot, "c");
}

}  // namespace
}  // namespace nimbalo::ai_monitor
