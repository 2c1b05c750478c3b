// The Codex account: sign-in facts from the identity token, rate limits from the newest session
// that logged them, tokens of the last five hours counted once per turn, history accounts from
// the settings database.
#include <gtest/gtest.h>

#include "ai_quota/discovery/sources.hpp"
#include "discovery_fixture.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {
namespace {

using testing::codex_auth_json;
using testing::rfc3339;
using testing::set_mtime_ms;

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

std::string rate_line(std::uint64_t ts, const Json& primary, const Json& secondary = nullptr,
                      const char* plan = "pro") {
    Json limits = {{"primary", primary}, {"plan_type", plan}};
    if (!secondary.is_null()) limits["secondary"] = secondary;
    return Json{{"timestamp", rfc3339(ts)},
                {"type", "event_msg"},
                {"payload", {{"type", "token_count"}, {"rate_limits", limits}}}}
        .dump();
}

class CodexQuota : public ::testing::Test {
  protected:
    void SetUp() override { token_stats::clear_usage_cache(); }
    testing::DiscoveryHome home;
    void sign_in(const std::string& email = "dev@corp.io",
                 const Json& orgs = Json::array({{{"is_default", true}, {"title", "Personal"}}})) {
        home.write(".codex/auth.json", codex_auth_json(email, "plus", "acc-1", orgs));
    }
    std::filesystem::path session(const std::string& name, const std::vector<std::string>& lines,
                                  std::uint64_t mtime) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        auto p = home.write(".codex/sessions/2026/12/17/" + name, text);
        set_mtime_ms(p, mtime);
        return p;
    }
    SourceLists read(std::uint64_t now = kNow) { return read_codex_quota(home.path(), now); }
};

TEST_F(CodexQuota, NoCodexFolderGivesNothing) {
    SourceLists lists = read();
    EXPECT_TRUE(lists.first.empty());
    EXPECT_TRUE(lists.second.empty());
}

TEST_F(CodexQuota, SignInAloneGivesAnObservedAccount) {
    sign_in();
    SourceLists lists = read();
    ASSERT_EQ(lists.first.size(), 1u);
    const QuotaItem& it = lists.first[0];
    EXPECT_EQ(it.id, "codex::acc-1");
    EXPECT_EQ(it.account_label, "dev@corp.io");  // a "Personal" organisation is not named
    EXPECT_EQ(it.source, "local-obs");
    EXPECT_FALSE(it.quota_known);
    EXPECT_EQ(it.window_label, "5h 窗");
    EXPECT_EQ(it.cycle, "5h");
    EXPECT_EQ(it.plan, "Plus · 5h 窗");
    EXPECT_EQ(it.note, "已识别本地登录态，发起一次对话后自动同步 rate_limits");
    EXPECT_TRUE(lists.second.empty());
}

TEST_F(CodexQuota, OrganisationJoinsTheLabel) {
    sign_in("dev@corp.io", Json::array({{{"is_default", false}, {"title", "First"}},
                                        {{"is_default", true}, {"title", "Acme"}}}));
    EXPECT_EQ(read().first.at(0).account_label, "dev@corp.io · Acme");
}

TEST_F(CodexQuota, RateLimitWindows) {
    sign_in();
    const std::uint64_t reset_s = (kNow + kHour) / 1000;
    struct Row {
        const char* name;
        Json primary, secondary;
        std::uint64_t now;
        double pct;
        std::uint64_t reset;
        const char* label;
        const char* cycle;
        const char* second_label;
        const char* note;
    };
    const Row rows[] = {
        {"running five-hour window, reset in seconds",
         {{"used_percent", 30}, {"window_minutes", 300}, {"resets_at", reset_s}},
         {{"used_percent", 5}, {"window_minutes", 10080}, {"resets_at", reset_s + 100}},
         kNow,
         70,
         reset_s * 1000,
         "5h 窗",
         "5h",
         "7天窗",
         "来自本地会话 rate_limits 实测"},
        {"the same line after its reset",
         {{"used_percent", 30}, {"window_minutes", 300}, {"resets_at", reset_s}},
         nullptr,
         kNow + 2 * kHour,
         100,
         0,
         "5h 窗",
         "5h",
         nullptr,
         "上轮窗口已重置，下轮对话同步最新数据"},
        {"no reset time counts as reset",
         {{"used_percent", 30}, {"window_minutes", 300}},
         nullptr,
         kNow,
         100,
         0,
         "5h 窗",
         "5h",
         nullptr,
         "上轮窗口已重置，下轮对话同步最新数据"},
        {"a day-long main window",
         {{"used_percent", 10.5}, {"window_minutes", 1440}, {"resets_at", (kNow + 5 * kHour)}},
         nullptr,
         kNow,
         89.5,
         kNow + 5 * kHour,
         "24h 窗",
         "daily",
         nullptr,
         "来自本地会话 rate_limits 实测"},
        {"only a secondary window",
         "not a window",
         {{"used_percent", 50}, {"window_minutes", 45}, {"resets_at", reset_s}},
         kNow,
         50,
         reset_s * 1000,
         "1h 窗",
         "5h",
         nullptr,
         "来自本地会话 rate_limits 实测"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(home.path() / ".codex/sessions");
        session("a.jsonl", {rate_line(kNow - 60'000, row.primary, row.secondary)}, kNow - 60'000);
        SourceLists lists = read(row.now);
        ASSERT_EQ(lists.first.size(), 1u);
        const QuotaItem& it = lists.first[0];
        EXPECT_TRUE(it.quota_known);
        EXPECT_EQ(it.source, "local-live");
        EXPECT_DOUBLE_EQ(it.remaining_pct, row.pct);
        EXPECT_EQ(it.reset_at_ms, row.reset);
        EXPECT_EQ(it.auto_reset, row.reset != 0);
        EXPECT_EQ(it.window_label, row.label);
        EXPECT_EQ(it.cycle, row.cycle);
        EXPECT_EQ(it.note, row.note);
        EXPECT_EQ(it.plan, std::string("Pro · ") + row.label);
        if (row.second_label) {
            ASSERT_TRUE(it.secondary_window);
            EXPECT_EQ(it.secondary_window->label, row.second_label);
        } else {
            EXPECT_FALSE(it.secondary_window);
        }
    }
}

TEST_F(CodexQuota, NewerSessionWithoutUsableLinesDoesNotHideAnOlderOne) {
    sign_in();
    const Json primary = {
        {"used_percent", 40}, {"window_minutes", 300}, {"resets_at", kNow + kHour}};
    session(
        "old.jsonl",
        {rate_line(kNow - 3 * kHour, primary),
         rate_line(kNow - 2 * kHour,
                   {{"used_percent", 45}, {"window_minutes", 300}, {"resets_at", kNow + kHour}})},
        kNow - 2 * kHour);
    // Newer, but its only candidate says "rate_limits":null (never parsed) or has no window.
    session(
        "new.jsonl",
        {R"({"timestamp":"x","type":"event_msg","payload":{"rate_limits":null,"type":"token_count"}})",
         R"({"type":"event_msg","payload":{"rate_limits":{"primary":{"window_minutes":300}}}})"},
        kNow - 60'000);
    SourceLists lists = read();
    ASSERT_EQ(lists.first.size(), 1u);
    EXPECT_EQ(lists.first[0].remaining_pct, 55);  // the newest record of the older file
    EXPECT_EQ(lists.first[0].last_seen_ms, kNow - 2 * kHour);
}

TEST_F(CodexQuota, FiveHourTokensCountEachTurnOnce) {
    sign_in();
    auto usage = [](std::uint64_t total) {
        return Json{{"input_tokens", total - 100},
                    {"cached_input_tokens", 0},
                    {"output_tokens", 100},
                    {"total_tokens", total}};
    };
    auto record = [&](std::uint64_t ts, const char* id, std::uint64_t total) {
        return Json{{"timestamp", rfc3339(ts)},
                    {"type", "token_usage_record"},
                    {"payload", {{"response_id", id}, {"usage", usage(total)}}}}
            .dump();
    };
    auto event = [&](std::uint64_t ts, std::uint64_t total) {
        return Json{
            {"timestamp", rfc3339(ts)},
            {"type", "event_msg"},
            {"payload", {{"type", "token_count"}, {"info", {{"last_token_usage", usage(total)}}}}}}
            .dump();
    };
    // One turn logged three times (two records of one response and its event), one more turn,
    // and a turn older than five hours.
    session("t.jsonl",
            {record(kNow - kHour, "r1", 1000), event(kNow - kHour, 1000),
             record(kNow - kHour, "r1", 1000), record(kNow - 30 * 60'000, "r2", 500),
             event(kNow - 30 * 60'000, 500), record(kNow - 6 * kHour, "r0", 9000)},
            kNow - 60'000);
    SourceLists lists = read();
    ASSERT_EQ(lists.first.size(), 1u);
    EXPECT_EQ(lists.first[0].used_window_tokens, 1500u);
}

TEST_F(CodexQuota, KnownAccountsBecomeHistoryItems) {
    sign_in();
    const std::string prefix = "chatgpt-work-models-v1/u/";
    testing::make_db(home.path() / ".codex/.codex-global-state.sqlite",
                     "CREATE TABLE settings(key TEXT, value)",
                     "INSERT INTO settings(key, value) VALUES (?1, ?2)",
                     {{prefix + "acc-1", R"({"response":{"title":"Mine"},"fetchedAt":900})"},
                      {prefix + "acc-2", R"({"response":{"title":"Team A"},"fetchedAt":500})"},
                      {prefix + "acc-2", R"({"response":{"title":"Team A old"},"fetchedAt":100})"},
                      {prefix + "历史账号-ünïcode", R"({"response":{"title":""},"fetchedAt":300})"},
                      {prefix + "acc-4", "not json"},
                      {prefix, R"({"fetchedAt":999})"},
                      {"other/u/acc-5", R"({"fetchedAt":999})"}});
    SourceLists lists = read();
    ASSERT_EQ(lists.first.size(), 1u);
    EXPECT_EQ(lists.first[0].extra_accounts_count, 3u);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& h : lists.second) got.emplace_back(h.account_label, h.plan);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Codex 历史号 #3 (acc-2)", "Team A · 历史登录"},
        {"Codex 历史号 #4 (历史账号-ünï)", " · 历史登录"},
        {"Codex 历史号 #5 (acc-4)", "ChatGPT · 历史登录"}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(lists.second[0].last_seen_ms, 500u);
    EXPECT_EQ(lists.second[0].id, "codex::acc-2");
}

TEST_F(CodexQuota, ABlobValueIsNotText) {
    testing::DiscoveryHome h;
    std::filesystem::create_directories(h.path() / ".codex");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((h.path() / ".codex/.codex-global-state.sqlite").c_str(), &db),
              SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE settings(key TEXT, value)", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO settings VALUES (?1, ?2)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "chatgpt-work-models-v1/u/blob", -1, SQLITE_STATIC);
    sqlite3_bind_blob(stmt, 2, "{}", 2, SQLITE_STATIC);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    SourceLists lists = read_codex_quota(h.path(), kNow);
    EXPECT_TRUE(lists.first.empty());  // no sign-in, no usable account, no rate limits
}

}  // namespace
}  // namespace nimbalo::ai_quota
