#include "ai_quota/refresh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "ai_quota/quota_fixture.hpp"
#include "common/fs.hpp"

namespace nimbalo::ai_quota::testing {
namespace {

constexpr std::uint64_t kNow = 1'750'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

void store_items(const QuotaHome& h, std::vector<QuotaItem> items,
                 std::vector<std::string> hidden = {}) {
    QuotaStore s;
    s.version = 4;
    s.items = std::move(items);
    s.hidden_ids = std::move(hidden);
    auto lock = lock_quota_store(h.home());
    ASSERT_TRUE(lock) << lock.error();
    ASSERT_TRUE(save_quota_store(h.home(), s));
}

std::vector<QuotaItem> stored_items(const QuotaHome& h) {
    auto lock = lock_quota_store(h.home());
    auto s = load_quota_store(h.home());
    EXPECT_TRUE(s) << s.error();
    return s ? s->items : std::vector<QuotaItem>{};
}

const QuotaItem& by_id(const std::vector<QuotaItem>& items, const std::string& id) {
    for (const auto& it : items)
        if (it.id == id) return it;
    throw std::runtime_error("no item " + id);
}

TEST(FormatCountdown, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "1分"},
        {59'999, "1分"},
        {120'000, "2分"},
        {3'600'000, "1小时0分"},
        {86'399'999, "23小时59分"},
        {86'400'000, "1天0小时"},
        {90'061'000, "1天1小时"},
        {5'400'000, "1小时30分"},
        {190'800'000, "2天5小时"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_countdown(ms), text) << ms;
}

TEST(QuotaRefresh, AutomaticResetRollsForwardByWholeCycles) {
    struct Case {
        const char* what;
        const char* cycle;
        std::uint64_t reset_at, now;
        bool auto_reset, known;
        std::uint64_t expected_reset;
        double expected_pct;
    };
    const Case cases[] = {
        {"1 ms before now", "5h", kNow - 1, kNow, true, true, kNow - 1 + 18'000'000, 100},
        {"11 hours past", "5h", kNow - 11 * kHour, kNow, true, true,
         kNow - 11 * kHour + 3 * 18'000'000, 100},
        {"exactly now", "weekly", kNow, kNow, true, true, kNow + 604'800'000, 100},
        {"unknown cycle rolls by days", "fortnightly", kNow - 30 * kHour, kNow, true, true,
         kNow - 30 * kHour + 2 * 86'400'000, 100},
        {"not set", "5h", 0, kNow, true, true, 0, 30},
        {"in the future", "5h", kNow + 1, kNow, true, true, kNow + 1, 30},
        {"auto reset off", "5h", kNow - 1, kNow, false, true, kNow - 1, 30},
        {"quota unknown", "5h", kNow - 1, kNow, true, false, kNow - 1, 30},
        {"saturates", "monthly", 1, kMax - 5, true, true, kMax, 100},
        {"ten years of 5h windows", "5h", 1, kNow, true, true,
         1 + ((kNow - 1) / 18'000'000 + 1) * 18'000'000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuotaHome h;
        QuotaItem it = item("custom::a", 30, c.known);
        it.cycle = c.cycle;
        it.reset_at_ms = c.reset_at;
        it.auto_reset = c.auto_reset;
        it.secondary_window = QuotaWindow{"w", 12, 5, 60};
        store_items(h, {it});
        auto board = merge_into_store(h.home(), c.now, {}, {});
        ASSERT_TRUE(board) << board.error();
        for (const auto& got : {board->items.at(0), stored_items(h).at(0)}) {
            EXPECT_EQ(got.reset_at_ms, c.expected_reset);
            EXPECT_EQ(got.remaining_pct, c.expected_pct);
            EXPECT_EQ(got.secondary_window, it.secondary_window);
        }
    }
}

TEST(QuotaRefresh, EndedCooldownIsClearedAndTheCardKept) {
    QuotaHome h;
    QuotaItem ended = item("kiro::a");
    ended.reset_card = ResetCardConfig{false, "卡", 0, kNow - 5, kNow, 3};
    QuotaItem running = item("kiro::b");
    running.reset_card = ResetCardConfig{true, "", 2, std::nullopt, kNow + 1, 3};
    store_items(h, {ended, running});
    ASSERT_TRUE(merge_into_store(h.home(), kNow, {}, {}));
    auto items = stored_items(h);
    auto expected = *ended.reset_card;
    expected.cooldown_until_ms.reset();
    EXPECT_EQ(by_id(items, "kiro::a").reset_card, expected);
    EXPECT_EQ(by_id(items, "kiro::b").reset_card, running.reset_card);
}

TEST(QuotaRefresh, MergesDiscoveryIntoTheStore) {
    QuotaHome h;
    QuotaItem manual = item("claude::me", 33);
    manual.source = "manual";
    manual.plan = "Max";
    manual.note = "mine";
    manual.name = "My Claude";
    manual.reset_card = ResetCardConfig{true, "", 1, std::nullopt, std::nullopt, 0};
    QuotaItem measured = item("codex::old", 70);
    measured.source = "local-live";
    measured.cycle = "weekly";
    measured.provider = "codex";
    measured.is_active = true;
    QuotaItem other_active = item("cursor::x");
    other_active.provider = "cursor";
    other_active.is_active = true;
    store_items(h, {manual, measured, other_active}, {"kiro::hidden"});

    QuotaItem live = item("claude::me", 80);
    live.provider = "claude";
    live.source = "local-live";
    live.is_active = true;
    live.last_seen_ms = kNow - 10;
    live.plan = "Pro";
    live.note = "measured";
    live.reset_card = ResetCardConfig{};
    live.name = "Discovered";
    QuotaItem observed = item("codex::old", 5);
    observed.provider = "codex";
    observed.source = "local-obs";
    observed.quota_known = false;
    observed.window_label = "obs";
    QuotaItem hidden = item("kiro::hidden");
    QuotaItem fresh = item("antigravity::new", std::nan(""));
    fresh.provider = "antigravity";
    fresh.used_today_usd = std::numeric_limits<double>::infinity();
    QuotaItem extra_known = item("codex::old");
    extra_known.provider = "codex";
    extra_known.account_label = "Codex 历史号 2";
    extra_known.source = "local-obs";
    extra_known.window_label = "obs-extra";
    QuotaItem extra_hidden = item("kiro::hidden");
    QuotaItem extra_new = item("codex::history");

    Discovery d{{live, observed, hidden, fresh}, {extra_known, extra_hidden, extra_new}};
    auto board = merge_into_store(h.home(), kNow, d, {});
    ASSERT_TRUE(board) << board.error();
    auto items = stored_items(h);
    ASSERT_EQ(items.size(), 4u);  // the hidden id never comes back
    EXPECT_EQ(items[3].id, "antigravity::new");
    EXPECT_EQ(items[3].remaining_pct, 0);  // non-finite figures enter the store as 0
    EXPECT_EQ(items[3].used_today_usd, 0);

    const QuotaItem& m = by_id(items, "claude::me");
    EXPECT_EQ(m.remaining_pct, 33);
    EXPECT_EQ(m.plan, "Max");
    EXPECT_EQ(m.note, "mine");
    EXPECT_EQ(m.source, "manual");
    EXPECT_EQ(m.name, "My Claude");
    EXPECT_EQ(m.reset_card, manual.reset_card);
    EXPECT_TRUE(m.is_active);
    EXPECT_EQ(m.last_seen_ms, kNow - 10);

    const QuotaItem& o = by_id(items, "codex::old");
    EXPECT_FALSE(o.quota_known);
    EXPECT_EQ(o.remaining_pct, 70);
    EXPECT_EQ(o.cycle, "weekly");
    EXPECT_EQ(o.window_label, "obs-extra");  // the extra merges after the item
    EXPECT_EQ(o.source, "local-obs");
    EXPECT_FALSE(o.is_active);  // its provider was discovered; discovery says inactive
    EXPECT_EQ(o.account_label, "Codex 历史号 2");  // an empty label takes the history label

    EXPECT_TRUE(by_id(items, "cursor::x").is_active);  // provider not discovered

    ASSERT_EQ(board->discovered_extras.size(), 2u);
    EXPECT_EQ(board->discovered_extras[0].id, "kiro::hidden");
    EXPECT_EQ(board->discovered_extras[1].id, "codex::history");
}

TEST(QuotaRefresh, HistoryLabelNeverReplacesARealOne) {
    QuotaHome h;
    QuotaItem s = item("codex::a");
    s.account_label = "me@example.com";
    store_items(h, {s});
    QuotaItem d = item("codex::a");
    d.account_label = "Codex 历史号 1";
    ASSERT_TRUE(merge_into_store(h.home(), kNow, {{d}, {}}, {}));
    EXPECT_EQ(stored_items(h)[0].account_label, "me@example.com");
}

TEST(QuotaRefresh, TodaysTokensGoToTheActiveAccountOfEachTool) {
    token_stats::DailyUsage usage;
    usage.tools = {{"codex", "Codex", 0, 0, 0, 500, 1}, {"claude", "Claude Code", 0, 0, 0, 70, 1}};
    struct Case {
        const char* what;
        bool a_active, b_active;
        std::uint64_t a, b, bare;
    };
    const Case cases[] = {
        {"one active", true, false, 500, 0, 500},
        {"none active", false, false, 500, 500, 500},
        {"both active", true, true, 500, 500, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuotaHome h;
        QuotaItem a = item("codex::a"), b = item("codex::b"), bare = item("codex");
        a.is_active = c.a_active;
        b.is_active = c.b_active;
        QuotaItem claude = item("claude::z");
        QuotaItem other = item("mystery");
        other.used_today_tokens = 9;
        store_items(h, {a, b, bare, claude, other});
        auto before = file_stamp(h.store_path());
        auto board = merge_into_store(h.home(), kNow, {}, usage);
        ASSERT_TRUE(board) << board.error();
        EXPECT_EQ(by_id(board->items, "codex::a").used_today_tokens, c.a);
        EXPECT_EQ(by_id(board->items, "codex::b").used_today_tokens, c.b);
        EXPECT_EQ(by_id(board->items, "codex").used_today_tokens, c.bare);
        EXPECT_EQ(by_id(board->items, "claude::z").used_today_tokens, 70u);
        EXPECT_EQ(by_id(board->items, "mystery").used_today_tokens, 0u);
        // Provider filling and token attribution alone never write the store.
        EXPECT_EQ(file_stamp(h.store_path()), before);
    }
}

TEST(QuotaRefresh, WritesOnlyWhenSomethingChanged) {
    QuotaHome h;
    QuotaItem it = item("claude::a");
    it.reset_at_ms = kNow - 1;  // passed, but not automatic
    store_items(h, {it});
    auto before = file_stamp(h.store_path());
    ASSERT_TRUE(merge_into_store(h.home(), kNow, {{}, {item("x::extra")}}, {}));
    EXPECT_EQ(file_stamp(h.store_path()), before);
    // A discovered item that leaves the store's bytes as they are writes nothing (a client
    // polling the board must not cost a write and an fsync each time); one that changes them
    // writes.
    QuotaItem seen = stored_items(h)[0];
    seen.last_seen_ms = kNow;
    ASSERT_TRUE(merge_into_store(h.home(), kNow, {{seen}, {}}, {}));
    auto written = file_stamp(h.store_path());
    EXPECT_NE(written, before);
    ASSERT_TRUE(merge_into_store(h.home(), kNow, {{seen}, {}}, {}));
    EXPECT_EQ(file_stamp(h.store_path()), written);
}

// A store that does not parse fails the refresh with the reader's text and is left as it is.
TEST(QuotaRefresh, CorruptStoreFailsAndIsLeftUntouched) {
    QuotaHome h;
    h.write_store("{\"version\":4,\"items\":[");
    auto board = refresh_quotas(h.home(), kNow - kHour, kNow);
    ASSERT_FALSE(board);
    EXPECT_TRUE(board.error().starts_with("额度设置格式错误: ")) << board.error();
    EXPECT_EQ(h.read_store(), "{\"version\":4,\"items\":[");
}

TEST(GetAiQuotasTask, EmptyBoardWithoutAHome) {
    nimbalo::testing::ScopedEnv home("HOME", nullptr), profile("USERPROFILE", nullptr);
    auto board = get_ai_quotas_task(0, kNow);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->now_ms, 0u);
    EXPECT_TRUE(board->items.empty());
    EXPECT_TRUE(board->discovered_extras.empty());
    EXPECT_EQ(board->recommendation, QuotaRecommendation{});
    EXPECT_EQ(board->widget, default_widget_prefs());
}

TEST(CompareQuotaItems, BoardOrder) {
    QuotaItem near = item("near", 50);
    near.reset_at_ms = kNow + 10 * kHour;
    QuotaItem far = item("far", 90);
    far.reset_at_ms = kNow + 30 * kHour;
    QuotaItem none = item("none", 95);
    QuotaItem active_unknown = item("active", 0, false);
    active_unknown.is_active = true;
    QuotaItem idle_unknown = item("idle", 0, false);
    QuotaItem stale = item("stale", 90);
    stale.stale = true;
    QuotaItem low = item("low", 5);
    QuotaItem nan = item("nan", std::nan(""));
    nan.reset_at_ms = kNow + kHour;
    std::vector<QuotaItem> items = {low, stale, idle_unknown, active_unknown, none, far, near, nan};
    sort_quota_items(items, kNow);
    std::vector<std::string> ids;
    for (const auto& it : items) ids.push_back(it.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"nan", "near", "far", "none", "active", "idle",
                                             "stale", "low"}));
}

// Random boards, NaN percentages included: the order must be irreflexive, asymmetric and
// transitive, with incomparability transitive too, or sorting is undefined.
TEST(CompareQuotaItems, IsAStrictWeakOrderWithNaN) {
    std::mt19937_64 random(7);
    const double pcts[] = {0, 5, 5.0001, 30, 30, 50, 100, std::nan("")};
    std::vector<QuotaItem> items;
    for (int i = 0; i < 60; ++i) {
        QuotaItem it = item(std::string(1, static_cast<char>('a' + random() % 4)),
                            pcts[random() % 8], random() % 3 != 0);
        it.stale = random() % 5 == 0;
        it.is_active = random() % 2;
        it.reset_at_ms = random() % 3 == 0 ? 0 : kNow - kHour + (random() % 4) * 12 * kHour;
        it.last_seen_ms = random() % 3;
        it.used_today_tokens = random() % 3;
        items.push_back(it);
    }
    auto lt = [](const QuotaItem& a, const QuotaItem& b) {
        return compare_quota_items(a, b, kNow);
    };
    for (const auto& a : items) {
        EXPECT_FALSE(lt(a, a)) << a.id;
        for (const auto& b : items) {
            if (lt(a, b)) {
                EXPECT_FALSE(lt(b, a));
            }
            for (const auto& c : items) {
                if (lt(a, b) && lt(b, c)) {
                    EXPECT_TRUE(lt(a, c));
                }
                bool ab = !lt(a, b) && !lt(b, a), bc = !lt(b, c) && !lt(c, b);
                if (ab && bc) {
                    EXPECT_TRUE(!lt(a, c) && !lt(c, a));
                }
            }
        }
    }
    sort_quota_items(items, kNow);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), lt));
}

}  // namespace
}  // namespace nimbalo::ai_quota::testing
