// The quota summary that agents read: hashed ids, masked labels, thirteen fields per item, the
// recommendation over the reduced items, and no secret of another tool anywhere on the way.
#include "ai_quota/summary.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ai_quota/commands.hpp"
#include "ai_quota/store.hpp"
#include "common/clock.hpp"
#include "discovery_fixture.hpp"
#include "quota_fixture.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

TEST(QuotaSummary, SipHashMatchesPublishedVectors) {
    // The reference vectors of SipHash-2-4, key 00 01 .. 0f.
    const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    EXPECT_EQ(siphash(2, 4, k0, k1, ""), 0x726fdb47dd0e0e31ull);
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += static_cast<char>(i);
    EXPECT_EQ(siphash(2, 4, k0, k1, fifteen), 0xa129ca6149be45e5ull);
}

TEST(QuotaSummary, IdsAreStablePerKey) {
    std::string a = hash_quota_id("codex::acc-1");
    EXPECT_EQ(a.size(), 22u);
    EXPECT_TRUE(a.starts_with("quota-"));
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 6), std::string::npos);
    EXPECT_EQ(hash_quota_id("codex::acc-1"), a);
    EXPECT_NE(hash_quota_id("codex::acc-2"), a);
    EXPECT_EQ(hash_quota_id("x", 1, 2), hash_quota_id("x", 1, 2));
    EXPECT_NE(hash_quota_id("x", 1, 2), hash_quota_id("x", 1, 3));  // another run, another key
}

TEST(QuotaSummary, LabelMasks) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"   ", ""},
        {"ab", "***"},
        {"abc", "ab***"},
        {"Work123", "Wo***23"},
        {"  Work123  ", "Wo***23"},
        {"@octocat", "@oc***"},
        {"@", "@***"},
        {"Alice Smith alice@corp.io", "al***@corp.io"},
        {"bob@", "bo***"},
        {"a@x.io", "a***@x.io"},
        {"张三丰大侠客", "张三***"},
        {"张三丰大侠客人", "张三***客人"},
        {"本机实例 01234567", "本机***67"},
    };
    for (auto [in, out] : rows) EXPECT_EQ(mask_account_label(in), out) << in;
}

TEST(QuotaSummary, EmptyWithoutHomeFolder) {
    auto summary = build_quota_summary_at(std::nullopt, kNow);
    ASSERT_TRUE(summary);
    EXPECT_EQ(
        summary->dump(),
        R"({"items":[],"now_ms":1800000000000,"ok":true,"pure_local":true,)"
        R"("recommendation":{"headline":"未检测到本机登录记录 · 点左下角手动添加","primary_id":"",)"
        R"("primary_name":"未发现本地 AI 订阅","reason":"仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。",)"
        R"("secondary_tip":"","urgency":"low"}})");
}

TEST(QuotaSummary, StoredItemsReducedAndMasked) {
    testing::QuotaHome h;
    QuotaStore store;
    QuotaItem a = testing::item("manual::work", 100);
    a.name = "Work";
    a.account_label = "dev@corp.io";
    a.provider = "custom";
    a.source = "manual";
    a.note = "private note";
    a.reset_card = ResetCardConfig{true, "卡", 2, std::nullopt, kNow + kHour, 24};
    QuotaItem b = testing::item("manual::b", 40);
    b.name = "B";
    b.account_label = "x";
    b.source = "manual";
    store.items = {a, b};
    h.write_store(to_pretty(quota_store_to_json(store)));

    auto summary = build_quota_summary_at(h.home(), kNow);
    ASSERT_TRUE(summary) << summary.error();
    const Json& items = (*summary)["items"];
    ASSERT_EQ(items.size(), 2u);
    std::set<std::string> ids;
    for (const auto& it : items) {
        EXPECT_EQ(it.size(), 13u);
        ids.insert(it["id"].get<std::string>());
    }
    const Json& first = items[0];
    EXPECT_EQ(first["id"], hash_quota_id("manual::work"));
    EXPECT_EQ(first["account_label"], "de***@corp.io");
    EXPECT_EQ(first["reset_card"].dump(), R"({"count":2,"expires_at_ms":null,"label":"卡"})");
    EXPECT_EQ(first["remaining_pct"].dump(), "100.0");
    EXPECT_TRUE(items[1]["reset_card"].is_null());
    EXPECT_EQ(items[1]["account_label"], "***");
    EXPECT_TRUE(ids.contains((*summary)["recommendation"]["primary_id"].get<std::string>()));
    const std::string text = summary->dump();
    for (const char* hidden :
         {"manual::work", "dev@corp.io", "private note", "discovered_extras", "widget"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

TEST(QuotaSummary, UnreadableStoreIsAnError) {
    testing::QuotaHome h;
    h.write_store("{not json");
    EXPECT_FALSE(build_quota_summary_at(h.home(), kNow));
}

// Every tool's credentials beside the facts discovery reads: nothing of them may reach the board,
// the store, the summary or the error stream.
TEST(QuotaSummary, OtherToolsSecretsNeverLeave) {
    token_stats::clear_usage_cache();
    testing::QuotaHome h;
    const auto& home = h.home();
    auto write = [&](const std::string& rel, const std::string& text) {
        std::filesystem::create_directories((home / rel).parent_path());
        std::ofstream(home / rel, std::ios::binary) << text;
    };
    const std::uint64_t now = now_unix_ms();
    write(".codex/auth.json", testing::codex_auth_json("dev@corp.io", "pro", "acc-1",
                                                       Json::array({{{"title", "Acme"}}})));
    write(".codex/sessions/2026/x.jsonl", Json{{"timestamp", testing::rfc3339(now - 60'000)},
                                               {"type", "event_msg"},
                                               {"payload",
                                                {{"type", "token_count"},
                                                 {"rate_limits",
                                                  {{"primary",
                                                    {{"used_percent", 12},
                                                     {"window_minutes", 300},
                                                     {"resets_at", (now + kHour) / 1000}}}}}}}}
                                                  .dump() +
                                              "\n");
    write(
        ".aws/sso/cache/kiro-auth-token.json",
        R"({"accessToken":"SENTINEL-KIRO-TOKEN-e81b","refreshToken":"SENTINEL-REFRESH-91c2","provider":"Github","authMethod":"social"})");
    write(
        ".claude.json",
        R"({"userID":"u123456789abcdef","oauthAccount":{"emailAddress":"c@x.io","accessToken":"SENTINEL-CLAUDE-OAUTH-3d8f"}})");
    write(".config/Trae/User/globalStorage/storage.json",
          R"({"iCubeAuthInfo://icube-dc:abcdefghij":"SENTINEL-TRAE-CRED-0a9e"})");
    testing::make_db(home / ".config/Code/User/globalStorage/state.vscdb",
                     "CREATE TABLE ItemTable(key TEXT, value BLOB)",
                     "INSERT INTO ItemTable VALUES (?1, ?2)",
                     {{"github-me-usages", "copilot SENTINEL-COPILOT-VALUE-6b71"}});
    write(
        ".config/tessik/quotas.json",
        R"({"codex/dev@corp.io":{"quota":{"windows":[{"name":"5h","used":5}],"token":"SENTINEL-ACCESS-7f3a"}}})");

    ::testing::internal::CaptureStderr();
    auto board = refresh_quotas(home, now - 86'400'000, now);
    auto summary = build_quota_summary_at(home, now);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(board) << board.error();
    ASSERT_TRUE(summary) << summary.error();
    // The discovery found them (so the files were read), yet kept none of their secrets.
    std::set<std::string> providers;
    for (const auto& it : board->items) providers.insert(it.provider);
    for (const auto& it : board->discovered_extras) providers.insert(it.provider);
    for (const char* p : {"codex", "kiro", "claude", "trae", "copilot"})
        EXPECT_TRUE(providers.contains(p)) << p;
    testing::expect_no_sentinel(to_compact(dashboard_to_json(*board)), "the board");
    testing::expect_no_sentinel(summary->dump(), "the summary");
    testing::expect_no_sentinel(h.read_store(), "the store");
    testing::expect_no_sentinel(err, "the error stream");
}

}  // namespace
}  // namespace nimbalo::ai_quota
