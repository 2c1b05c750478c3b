#include "ai_monitor/readers/orca_snapshot.hpp"

#include <gtest/gtest.h>

namespace nimbalo::ai_monitor {
namespace {

std::vector<std::string> keys(const std::vector<OrcaItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.key);
    return out;
}

TEST(OrcaSnapshot, WordTests) {
    struct Case {
        std::string text;
        bool attention, working, needs_you;
    };
    const std::vector<Case> cases = {
        {"Waiting for review", true, false, false},
        {"BLOCKED", true, false, false},
        {"blocked by CI", false, false, false},
        {"rerun", false, true, false},
        {"approval-running", true, false, false},
        {" needs you ", true, false, true},
        {"Needs-You", true, false, true},
        {"needs_you_now", true, false, false},
        {"question", true, false, false},
        {"a question", false, false, false},
        {"in_progress", false, true, false},
        {"idle", false, false, false},
        {"", false, false, false},
        {"\xFF\xFE", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_orca_attention_word(c.text), c.attention);
        EXPECT_EQ(is_orca_working_word(c.text), c.working);
        EXPECT_EQ(is_needs_you_status(c.text), c.needs_you);
    }
}

TEST(OrcaSnapshot, Worktrees) {
    auto s = parse_orca_worktrees(R"({"ok":true,"result":{"worktrees":[
        {"isArchived":true,"status":"waiting"},
        {"worktreeId":42,"displayName":"  ","bot":"deploy-bot","lastActivityAt":250,
         "status":"running","unread":true,
         "linkedItems":[{"status":"needs-you","number":7,"question":{"prompt":"Merge?"}},
                        {"status":"done"},{"status":"needs you","title":"<b>Ship</b> it"}],
         "agents":[{"orcaSessionId":"s1","state":"waiting","updatedAt":100,
                    "stateStartedAt":300,"activity":{"sortAt":200}},
                   {"state":"idle","lastAssistantMessage":"All **done**"}]},
        {"worktreeId":"","bot":"deploy-bot","status":"busy","preview":"p"},
        {"path":"/w","repo":"r","agents":[
            {"paneKey":"p1","state":"idle","activity":{"unread":true,"listed":false}}]},
        {"displayName":"solo","unread":true},
        "not an object"]}})");
    ASSERT_TRUE(s);
    // The second worktree has no string key member but its displayName: "  ".
    EXPECT_EQ(s->bots, std::vector<std::string>{"deploy-bot"});
    ASSERT_EQ(s->needs_you.size(), 2u);
    EXPECT_EQ(s->needs_you[0].key, "item:item:7:Merge?");
    EXPECT_EQ(s->needs_you[0].updated_at, 250u);
    EXPECT_EQ(s->needs_you[1].key, "item:  :item:2:Ship it");
    ASSERT_EQ(s->waiting.size(), 1u);
    EXPECT_EQ(s->waiting[0].key, "s1");
    EXPECT_EQ(s->waiting[0].title, "deploy-bot");
    EXPECT_EQ(s->waiting[0].updated_at, 300u);
    EXPECT_EQ(keys(s->working_items), std::vector<std::string>{""});
    EXPECT_EQ(s->working_items[0].note, "p");
    // The idle agent of the unread worktree is unread with its last reply; an agent whose own
    // mark is not listed is not; a worktree without agents is unread by itself.
    EXPECT_EQ(keys(s->unread), (std::vector<std::string>{"  #ag1", "solo"}));
    EXPECT_EQ(s->unread[0].note, "All done");
}

TEST(OrcaSnapshot, FailuresAndBotItems) {
    for (std::string bad :
         std::vector<std::string>{"", "not json", R"({"ok":false,"worktrees":[]})",
                                  R"({"ok":true,"result":{"worktrees":{}}})", R"([1,2])",
                                  "{\"worktrees\":[" + std::string(100, '[')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_orca_worktrees(bad));
        EXPECT_FALSE(parse_orca_bot_items(bad));
    }
    EXPECT_TRUE(parse_orca_worktrees(R"({"worktrees":[]})"));
    auto items = parse_orca_bot_items(R"({"ok":true,"result":{"botName":"deploy-bot","items":[
        {"uid":"u1","status":"needs_you","title":"Approve","createdAt":5},
        {"status":"needs_you","number":3,"updatedAt":9},
        {"status":"needs_you","updatedAt":-5},
        {"status":"done","uid":"u9"}]}})");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].key, "bot:num:3:deploy-bot");
    EXPECT_EQ((*items)[1].key, "bot:u1:Approve");
    EXPECT_EQ((*items)[2].key, "bot:bot-item:2:deploy-bot");
    auto bare = parse_orca_bot_items(R"({"items":[{"status":"needs-you","uid":"x"}]})");
    ASSERT_TRUE(bare);
    EXPECT_EQ((*bare)[0].key, "bot:x:");
}

}  // namespace
}  // namespace nimbalo::ai_monitor
