#include "ai_monitor/custom_status.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

TEST(CustomStatusFile, StrictReading) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {R"([{"id":"mine","name":"Bot","state":"working","detail":"x","updated_at":5,"extra":[1]}])",
         true},
        {R"([["mine",null,"working"],["claude","C","attention","d",7]])", true},
        {R"([{"id":"mine","name":null,"state":"idle"}])", true},
        {R"([]  )", true},
        {R"([{"id":"a","state":"working","id":"b"}])", false},  // duplicate key
        {R"([{"state":"working"}])", false},
        {R"([{"id":"a"}])", false},
        {R"([{"id":"a","state":"working","detail":null}])", false},
        {R"([{"id":"a","state":"working","updated_at":null}])", false},
        {R"([{"id":"a","state":"working","updated_at":-1}])", false},
        {R"([{"id":"a","state":"working","updated_at":1.5}])", false},
        {R"([{"id":"a","state":"working","updated_at":99999999999999999999999}])", false},
        {R"([{"id":"a","state":3}])", false},
        {R"([{"id":"a","state":"working","name":7}])", false},
        {R"([["a",null]])", false},
        {R"([["a",null,"working","d",1,"extra"]])", false},
        {R"(["a"])", false},
        {R"({"id":"a","state":"working"})", false},  // not an array
        {R"([{"id":"a","state":"working"}] x)", false},
        {"[{\"id\":\"a\xFF\",\"state\":\"working\"}]", false},
        {R"([{"id":"a","state":"working"})", false},  // truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_custom_status_file(c.text).has_value(), c.valid) << c.text;

    auto entries = parse_custom_status_file(R"([["claude",null,"attention","d",7]])");
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(0), (CustomOverrideEntry{"claude", std::nullopt, "attention", "d", 7}));
}

struct Applied {
    AiStatusList list;
    CustomMemory memory;
};

Applied apply(const TempHome& home, std::uint64_t now,
              std::map<std::string, std::uint64_t> dismissed = {}, CustomMemory memory = {}) {
    Applied out{default_ai_statuses(), std::move(memory)};
    out.list[3].detail = "from the reader";
    apply_custom_status_file(home.places(), now, dismissed, out.memory, out.list);
    return out;
}

const std::string kFile = ".config/nimbalo/ai-status.json";

TEST(CustomStatusFile, MergeTable) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::string content;
        std::uint64_t mtime;
        std::map<std::string, std::uint64_t> dismissed;
        std::string claude_state, claude_detail;
        std::uint64_t claude_updated_at;
        std::vector<std::string> appended;  // id:name:state:detail
    };
    std::vector<Case> cases = {
        {"attention without a time, file 35 s old: shown",
         R"([{"id":"claude","state":"attention","detail":"look"}])",
         T - 35000,
         {},
         "attention",
         "look",
         T - 35000,
         {}},
        {"attention without a time, file 36 s old: skipped",
         R"([{"id":"claude","state":"attention","detail":"look"}])",
         T - 36000,
         {},
         "idle",
         "from the reader",
         0,
         {}},
        {"working without a time in a 2 minute old file: skipped",
         R"([{"id":"claude","state":"working"}])",
         T - 120000,
         {},
         "idle",
         "from the reader",
         0,
         {}},
        {"working stamped now in an old file: applied, reader's detail kept",
         R"([{"id":"claude","state":"working","updated_at":)" + std::to_string(T) + "}]",
         T - 120000,
         {},
         "working",
         "from the reader",
         T,
         {}},
        {"attention dismissed at its time: hidden",
         R"([{"id":"claude","state":"attention","updated_at":)" + std::to_string(T - 1000) + "}]",
         T,
         {{"claude", T - 1000}},
         "idle",
         "from the reader",
         0,
         {}},
        {"attention later than the dismissal: shown",
         R"([{"id":"claude","state":"attention","updated_at":)" + std::to_string(T - 1000) + "}]",
         T,
         {{"claude", T - 1001}},
         "attention",
         "from the reader",
         T - 1000,
         {}},
        {"another word for a known tool is taken as it stands",
         R"([{"id":"claude","state":"blocked","detail":"<b>wait</b>"}])",
         T,
         {},
         "blocked",
         "wait",
         T,
         {}},
        {"a long detail is cut to 56 characters",
         R"([{"id":"claude","state":"working","detail":")" + std::string(57, 'y') + "\"}]",
         T,
         {},
         "working",
         std::string(55, 'y') + "…",
         T,
         {}},
        {"unknown ids: idle ignored, working appended named by its id, a second entry updates",
         R"([{"id":"me","state":"idle"},{"id":"bot","state":"working","name":null,"detail":"a"},)"
         R"(["bot","Bot","attention","b"]])",
         T,
         {},
         "idle",
         "from the reader",
         0,
         {"bot:bot:attention:b"}},
    };
    for (const auto& c : cases) {
        TempHome home;
        home.write(kFile, c.content, c.mtime);
        auto out = apply(home, T, c.dismissed);
        SCOPED_TRACE(c.name);
        const AiStatus& claude = out.list[3];
        EXPECT_EQ(claude.state, c.claude_state);
        EXPECT_EQ(claude.detail, c.claude_detail);
        EXPECT_EQ(claude.updated_at, c.claude_updated_at);
        EXPECT_EQ(claude.installed, c.claude_state != "idle");
        std::vector<std::string> appended;
        for (std::size_t i = 10; i < out.list.size(); ++i) {
            const auto& s = out.list[i];
            appended.push_back(s.id + ":" + s.name + ":" + s.state + ":" + s.detail);
            EXPECT_TRUE(s.installed);
        }
        EXPECT_EQ(appended, c.appended);
    }
}

TEST(CustomStatusFile, InvalidRewriteKeepsTheLastGoodEntries) {
    TempHome home;
    home.write(kFile, R"([{"id":"bot","state":"working"}])", kNow);
    auto first = apply(home, kNow);
    ASSERT_EQ(first.list.size(), 11u);

    home.write(kFile, R"({"id":"other","state":"working"})", kNow + 1000);
    auto second = apply(home, kNow + 1000, {}, first.memory);
    ASSERT_EQ(second.list.size(), 11u);
    EXPECT_EQ(second.list[10].id, "bot");
    EXPECT_EQ(second.memory.stamp.mtime_ms, kNow + 1000);  // not read again until it changes
}

TEST(CustomStatusFile, LegacyFolderWhenTheFirstIsMissing) {
    TempHome home;
    home.write(".config/tappix/ai-status.json", R"([["old",null,"working"]])", kNow);
    auto out = apply(home, kNow);
    ASSERT_EQ(out.list.size(), 11u);
    EXPECT_EQ(out.list[10].id, "old");

    home.write(kFile, "[]", kNow);
    EXPECT_EQ(apply(home, kNow, {}, out.memory).list.size(), 10u);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
