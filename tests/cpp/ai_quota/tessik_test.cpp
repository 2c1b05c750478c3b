// The quota-tracking tool's file: provider table, window choice, cards, staleness, the
// Antigravity pools, and the readings that make the whole file unusable.
#include <gtest/gtest.h>

#include "ai_quota/discovery/sources.hpp"
#include "discovery_fixture.hpp"

namespace nimbalo::ai_quota {
namespace {

using testing::rfc3339;

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

const QuotaItem* find(const std::vector<QuotaItem>& list, const std::string& id) {
    for (const auto& it : list)
        if (it.id == id) return &it;
    return nullptr;
}

class TessikFile : public ::testing::Test {
  protected:
    testing::DiscoveryHome home;
    void write(const std::string& text) { home.write(".config/tessik/quotas.json", text); }
    SourceLists read() { return read_tessik_quotas(home.path(), kNow); }
};

TEST_F(TessikFile, EntriesBecomeItemsOrExtras) {
    const std::string read_at = rfc3339(kNow - 60'000);
    Json file = {
        {"claude-code/alice",
         {{"quota",
           {{"readAt", read_at},
            {"windows",
             {{{"name", "5h"}, {"used", 25}, {"resetsAt", rfc3339(kNow + 2 * kHour)}}}}}}}},
        {"gh",
         {{"quota",
           {{"provider", "github-copilot"},
            {"user", "me"},
            {"windows",
             {{{"name", "monthly"}, {"used", 1}, {"resetsAt", rfc3339(kNow + 100 * kHour)}}}}}}}},
        {"cp",
         {{"quota",
           {{"provider", "Copilot"},
            {"user", "you"},
            {"windows", {{{"name", "x"}, {"used", 1}}}}}}}},
        {"codex/Bob@X.com",
         {{"at", read_at},
          {"quota",
           {{"plan", "pro"},
            {"windows",
             {{{"name", "weekly"}, {"used", 60}, {"resetsAt", rfc3339(kNow + 72 * kHour)}},
              {{"name", "5h"}, {"used", 30}, {"resetsAt", rfc3339(kNow + 2 * kHour)}},
              {{"name", "lost"}, {"used", 99}, {"display", "UNKNOWN: read failed"}}}}}}}},
        {"devin/none",
         {{"quota",
           {{"windows",
             {{{"name", "a"}, {"text", true}},
              {{"name", "b"}, {"display", "couldn't be read"}}}}}}}},
        {"cursor/old49",
         {{"quota",
           {{"windows",
             {{{"name", "monthly"}, {"used", 50}, {"resetsAt", rfc3339(kNow - 49 * kHour)}}}}}}}},
        {"cursor/old47",
         {{"quota",
           {{"windows",
             {{{"name", "monthly"}, {"used", 50}, {"resetsAt", rfc3339(kNow - 47 * kHour)}}}}}}}},
        {"trae/secs",
         {{"quota",
           {{"readAt", read_at},
            {"windows", {{{"name", "daily"}, {"used", 10}, {"resetSecs", 3600}}}}}}}},
        {"workbuddy/usd",
         {{"quota",
           {{"windows",
             {{{"name", "Total credits"}, {"used", 5}, {"amount", 1}, {"limit", 2}},
              {{"name", "Dollar usage"},
               {"used", 40},
               {"unit", "USD"},
               {"amount", 7.5},
               {"limit", 20}},
              {{"name", "credits"},
               {"used", 20},
               {"unit", "USD"},
               {"amount", 7.5},
               {"limit", 20}}}}}}}},
        {"workbuddy/bal",
         {{"quota",
           {{"balance", " 88 "},
            {"windows", {{{"name", "Credits"}, {"used", 1}, {"limit", 5}}}}}}}},
        {"doubao/cards",
         {{"quota",
           {{"windows", {{{"name", "daily"}, {"used", 0}, {"resetsAt", rfc3339(kNow + kHour)}}}},
            {"resets",
             {{"count", 9},
              {"each",
               {{{"until", rfc3339(kNow + 50 * kHour)}},
                {{"until", rfc3339(kNow + 3 * kHour)}},
                {{"until", rfc3339(kNow - kHour)}},
                {{"until", rfc3339(kNow + 30 * kHour)}}}}}}}}}},
        {"doubao/onecard",
         {{"quota",
           {{"windows", {{{"name", "daily"}, {"used", 0}}}},
            {"resets", {{"count", 2}, {"until", rfc3339(kNow + kHour)}}}}}}},
    };
    write(file.dump());
    SourceLists lists = read();

    const QuotaItem* alice = find(lists.first, "claude-code::alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->provider, "claude");
    EXPECT_EQ(alice->name, "Claude Code");
    EXPECT_EQ(alice->account_label, "alice");
    EXPECT_EQ(alice->data_origin, "tessik");
    EXPECT_EQ(alice->source, "local-live");
    EXPECT_EQ(alice->last_seen_ms, kNow - 60'000);

    const QuotaItem* gh = find(lists.second, "github-copilot::me");
    ASSERT_TRUE(gh) << "a live github-copilot entry is still only offered";
    EXPECT_EQ(gh->provider, "copilot");
    const QuotaItem* cp = find(lists.second, "copilot::you");
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->provider, "copilot");
    EXPECT_EQ(cp->color, "#94a3b8");
    EXPECT_EQ(cp->name, "Copilot");

    const QuotaItem* bob = find(lists.first, "codex::bob@x.com");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->account_label, "Bob@X.com");
    EXPECT_EQ(bob->cycle, "5h");
    EXPECT_EQ(bob->window_label, "5h 窗");
    EXPECT_EQ(bob->plan, "Pro · 5h 窗");
    EXPECT_EQ(bob->remaining_pct, 70);
    ASSERT_TRUE(bob->secondary_window);
    EXPECT_EQ(bob->secondary_window->label, "7天窗");
    EXPECT_EQ(bob->secondary_window->remaining_pct, 40);

    EXPECT_FALSE(find(lists.first, "devin::none") || find(lists.second, "devin::none"));

    const QuotaItem* old49 = find(lists.second, "cursor::old49");
    ASSERT_TRUE(old49) << "stale for more than 48 hours: offered only";
    EXPECT_TRUE(old49->stale);
    EXPECT_EQ(old49->window_label, "旧快照 · 切号刷新");
    const QuotaItem* old47 = find(lists.first, "cursor::old47");
    ASSERT_TRUE(old47);
    EXPECT_TRUE(old47->stale);

    const QuotaItem* secs = find(lists.first, "trae::secs");
    ASSERT_TRUE(secs);
    EXPECT_EQ(secs->reset_at_ms, kNow - 60'000 + kHour);
    EXPECT_EQ(secs->cycle, "daily");

    const QuotaItem* usd = find(lists.first, "workbuddy::usd");
    ASSERT_TRUE(usd);
    EXPECT_EQ(usd->window_label, "月度积分");  // "Credits" is the primary window
    EXPECT_EQ(usd->usage_detail, "已用 $7.50 / $20.00");
    ASSERT_TRUE(usd->secondary_window);
    EXPECT_EQ(usd->secondary_window->label, "美元额度");  // "Total credits" is skipped
    const QuotaItem* bal = find(lists.first, "workbuddy::bal");
    ASSERT_TRUE(bal);
    EXPECT_EQ(bal->usage_detail, "88 余额");

    const QuotaItem* cards = find(lists.first, "doubao::cards");
    ASSERT_TRUE(cards && cards->reset_card);
    EXPECT_EQ(cards->reset_card->count, 3u);
    EXPECT_EQ(cards->reset_card->expires_at_ms, kNow + 3 * kHour);
    EXPECT_EQ(cards->reset_card->label, "官方重置卡");
    EXPECT_EQ(cards->expiring_hint, "共 3 张 · 第 2 张 1天6小时 过期");
    const QuotaItem* one = find(lists.first, "doubao::onecard");
    ASSERT_TRUE(one && one->reset_card);
    EXPECT_EQ(one->reset_card->count, 2u);
    EXPECT_EQ(one->expiring_hint, "");
}

TEST_F(TessikFile, AntigravityPoolsAndObservation) {
    Json file = {
        {"antigravity/old",
         {{"quota",
           {{"readAt", rfc3339(kNow - 73 * kHour)},
            {"windows",
             {{{"name", "Claude Sonnet"}, {"used", 10}, {"resetsAt", rfc3339(kNow + kHour)}}}}}}}},
        {"antigravity/live",
         {{"quota",
           {{"readAt", rfc3339(kNow - kHour)},
            {"windows",
             {{{"name", "claude opus"}, {"used", 10}, {"resetsAt", rfc3339(kNow - 1)}},
              {{"name", "m"},
               {"family", "GEMINI"},
               {"used", 30},
               {"resetsAt", rfc3339(kNow + kHour)}},
              {{"name", "gemini flash"},
               {"used", 70},
               {"resetsAt", rfc3339(kNow + 2 * kHour)}}}}}}}},
    };
    write(file.dump());
    SourceLists lists = read();
    EXPECT_TRUE(lists.second.empty());
    const QuotaItem* old = find(lists.first, "antigravity::old");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->quota_known);
    EXPECT_EQ(old->remaining_pct, 0);
    EXPECT_EQ(old->window_label, "防封保护");
    EXPECT_EQ(old->plan, "Google AI Pro");
    const QuotaItem* live = find(lists.first, "antigravity::live");
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->quota_known);
    EXPECT_EQ(live->window_label, "Gemini 池");
    EXPECT_EQ(live->remaining_pct, 30);  // the lowest share left among the family's windows
    EXPECT_FALSE(live->secondary_window);
}

TEST_F(TessikFile, MalformedFilesGiveNothing) {
    const std::string good_entry = R"({"quota":{"windows":[{"name":"5h","used":1}]}})";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"top level is an array", "[" + good_entry + "]"},
        {"null name", R"({"a/b":{"quota":{"name":null,"windows":[{"name":"5h"}]}}})"},
        {"key twice inside a record",
         R"({"a/b":{"quota":{"plan":"x","plan":"y","windows":[{"name":"5h"}]}}})"},
        {"negative resetSecs", R"({"a/b":{"quota":{"windows":[{"name":"5h","resetSecs":-1}]}}})"},
        {"fractional resetSecs",
         R"({"a/b":{"quota":{"windows":[{"name":"5h","resetSecs":1.5}]}}})"},
        {"text after the object", "{\"a/b\":" + good_entry + "} x"},
        {"a window as an array", R"({"a/b":{"quota":{"windows":[["5h",1]]}}})"},
        {"count beyond 32 bits",
         R"({"a/b":{"quota":{"windows":[{"name":"5h"}],"resets":{"count":4294967296}}}})"},
    };
    write(R"({"codex/ok":)" + good_entry + "}");
    ASSERT_EQ(read().first.size(), 1u) << "the entry that each case adds to is usable";
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        write(R"({"codex/ok":)" + good_entry + "," + text.substr(1));
        if (text.front() == '[') write(text);
        SourceLists lists = read();
        EXPECT_TRUE(lists.first.empty());
        EXPECT_TRUE(lists.second.empty());
    }
}

TEST_F(TessikFile, RepeatedTopLevelKeyKeepsTheLaterEntry) {
    write(R"({"codex/a":{"quota":{"windows":[{"name":"5h","used":10}]}},
              "codex/a":{"quota":{"windows":[{"name":"5h","used":80}]}}})");
    SourceLists lists = read();
    ASSERT_EQ(lists.first.size(), 1u);
    EXPECT_EQ(lists.first[0].remaining_pct, 20);
}

}  // namespace
}  // namespace nimbalo::ai_quota
