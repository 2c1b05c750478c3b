#include "ai_monitor/status.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbalo::ai_monitor {
namespace {

TEST(AiStatus, DefaultListIsTheTenToolsIdleAndNotInstalled) {
    auto list = default_ai_statuses();
    const char* ids[] = {"orca", "antigravity", "workbuddy",        "claude", "codex",
                         "trae", "devin",       "deepseek_harness", "doubao", "doubao_work"};
    ASSERT_EQ(list.size(), 10u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, ids[i]);
        EXPECT_EQ(list[i].state, "idle");
        EXPECT_EQ(list[i].detail, "");
        EXPECT_EQ(list[i].updated_at, 0u);
        EXPECT_FALSE(list[i].installed);
        EXPECT_FALSE(list[i].throughput);
    }
    EXPECT_EQ(list[8].name, "豆包");
    EXPECT_EQ(list[9].name, "豆包工作");
}

TEST(AiStatus, CompactFormKeepsDeclaredOrderRawUtf8AndWholeFloats) {
    struct Case {
        std::string name;
        AiStatusList list;
        std::string expected;
    };
    AiStatus plain{"doubao", "豆包", "working", "a\"b\\c\n", 7, true, std::nullopt};
    AiStatus whole = plain;
    whole.throughput = AiThroughput{12, 600, 3, 99, true};
    AiStatus fraction = plain;
    fraction.throughput = AiThroughput{10.3, 1, 1, 1, true};
    AiStatus nan = plain;
    nan.throughput = AiThroughput{std::nan(""), 0, 0, 0, true};
    const std::string head =
        R"({"id":"doubao","name":"豆包","state":"working","detail":"a\"b\\c\n","updated_at":7,"installed":true)";
    std::vector<Case> cases = {
        {"empty list", {}, "[]"},
        {"six keys without throughput", {plain}, "[" + head + "}]"},
        {"whole rate gets .0",
         {whole},
         "[" + head +
             R"(,"throughput":{"output_tps":12.0,"recent_output":600,"recent_turns":3,"last_turn_ms":99,"supported":true}}])"},
        {"shortest decimal",
         {fraction},
         "[" + head +
             R"(,"throughput":{"output_tps":10.3,"recent_output":1,"recent_turns":1,"last_turn_ms":1,"supported":true}}])"},
        {"non-finite is null",
         {nan},
         "[" + head +
             R"(,"throughput":{"output_tps":null,"recent_output":0,"recent_turns":0,"last_turn_ms":0,"supported":true}}])"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_ai_statuses_json(c.list), c.expected) << c.name;
}

TEST(AiStatus, JsonValueLeavesThroughputOutWhenAbsent) {
    AiStatus s = new_idle_ai_status("claude", "Claude Code");
    auto value = ai_status_to_json_value(s);
    EXPECT_EQ(value.size(), 6u);
    EXPECT_FALSE(value.contains("throughput"));
    s.throughput = AiThroughput{};
    EXPECT_EQ(ai_status_to_json_value(s)["throughput"].size(), 5u);
}

TEST(AiStatus, ChangeAndVisibleChangeTable) {
    auto base = default_ai_statuses();
    base[3].throughput = AiThroughput{1.5, 10, 1, 5, true};
    struct Case {
        std::string name;
        std::function<void(AiStatusList&)> edit;
        bool changed, visible;
    };
    std::vector<Case> cases = {
        {"same list", [](AiStatusList&) {}, false, false},
        {"updated_at only", [](AiStatusList& l) { l[0].updated_at = 1; }, true, false},
        {"throughput rate only", [](AiStatusList& l) { l[3].throughput->output_tps = 2; }, true,
         false},
        {"throughput removed", [](AiStatusList& l) { l[3].throughput.reset(); }, true, false},
        {"NaN rate never equal",
         [](AiStatusList& l) { l[3].throughput->output_tps = std::nan(""); }, true, false},
        {"state", [](AiStatusList& l) { l[1].state = "working"; }, true, true},
        {"detail", [](AiStatusList& l) { l[1].detail = "x"; }, true, true},
        {"installed", [](AiStatusList& l) { l[1].installed = true; }, true, true},
        {"name", [](AiStatusList& l) { l[1].name = "Other"; }, true, true},
        {"entry appended", [](AiStatusList& l) { l.push_back(new_idle_ai_status("mine", "Mine")); },
         true, true},
    };
    for (const auto& c : cases) {
        auto old_list = base;
        if (c.name == "NaN rate never equal") old_list[3].throughput->output_tps = std::nan("");
        auto fresh = base;
        c.edit(fresh);
        EXPECT_EQ(statuses_changed(old_list, fresh), c.changed) << c.name;
        EXPECT_EQ(statuses_visibly_changed(old_list, fresh), c.visible) << c.name;
    }
}

}  // namespace
}  // namespace nimbalo::ai_monitor
