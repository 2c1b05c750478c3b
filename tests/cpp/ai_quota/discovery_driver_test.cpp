// The discovery driver with sources put in by the test: which entry lands in which list, how the
// Codex account and the local Antigravity session fold into the quota file's entries, which
// sources are skipped, and that a failing source costs only its own entries.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "ai_quota/discovery.hpp"

namespace nimbalo::ai_quota {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;

QuotaItem entry(std::string id, std::string provider, std::string label, bool known = false,
                std::string origin = "local-jsonl") {
    QuotaItem it;
    it.id = std::move(id);
    it.provider = std::move(provider);
    it.account_label = std::move(label);
    it.quota_known = known;
    it.data_origin = std::move(origin);
    it.last_seen_ms = kNow - 60'000;
    return it;
}

QuotaItem tessik(std::string id, std::string provider, std::string label, bool known = true) {
    return entry(std::move(id), std::move(provider), std::move(label), known, "tessik");
}

using Items = std::vector<QuotaItem>;

DiscoverySources::Pair pair(Items first, Items second = {}) {
    return [=](const std::filesystem::path&, std::uint64_t, std::uint64_t) {
        return std::make_pair(first, second);
    };
}

// A list source that records that it was read.
DiscoverySources::List list(std::set<std::string>& called, std::string name, Items items) {
    return [&called, name, items](const std::filesystem::path&, std::uint64_t) {
        called.insert(name);
        return items;
    };
}

std::vector<std::string> ids(const Items& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.id);
    return out;
}

struct Case {
    const char* name;
    std::function<void(DiscoverySources&, std::set<std::string>& called)> setup;
    std::vector<std::string> items;
    std::vector<std::string> extras;
    std::set<std::string> not_read;
    std::function<void(const Discovery&)> check;
};

QuotaItem codex_account(std::string label, std::uint64_t seen, bool known = true) {
    QuotaItem c = entry("codex::acc-1", "codex", std::move(label), known);
    c.is_active = true;
    c.used_window_tokens = 4321;
    c.extra_accounts_count = 2;
    c.remaining_pct = 70;
    c.reset_at_ms = kNow + 3'600'000;
    c.window_label = "5h 窗";
    c.secondary_window = QuotaWindow{"7天窗", 40, kNow + 86'400'000, 10080};
    c.last_seen_ms = seen;
    return c;
}

TEST(DiscoveryDriver, MergeAndSuppressionRules) {
    const std::vector<Case> cases = {
        {"nothing anywhere", [](auto&, auto&) {}, {}, {}, {}, nullptr},
        {"codex account folds into the quota file's entry of the same label key",
         [](DiscoverySources& s, auto&) {
             QuotaItem t = tessik("codex::foo@x.com", "codex", "foo@x.com · Plus");
             t.remaining_pct = 10;
             t.last_seen_ms = kNow - 7'200'000;
             s.tessik = pair({t});
             s.codex = pair({codex_account("Foo@X.com", kNow - 60'000)},
                            {entry("codex::old", "codex", "h")});
         },
         {"codex::foo@x.com"},
         {},  // the history account is dropped: an item comes from the quota file
         {},
         [](const Discovery& d) {
             const QuotaItem& t = d.items[0];
             EXPECT_TRUE(t.is_active);
             EXPECT_EQ(t.used_window_tokens, 4321u);
             EXPECT_EQ(t.extra_accounts_count, 2u);
             EXPECT_EQ(t.remaining_pct, 70);  // the account's reading is newer
             EXPECT_EQ(t.reset_at_ms, kNow + 3'600'000);
             ASSERT_TRUE(t.secondary_window);
             EXPECT_EQ(t.secondary_window->label, "7天窗");
         }},
        {"two matching entries are both updated; a newer entry keeps its own figures",
         [](DiscoverySources& s, auto&) {
             QuotaItem a = tessik("codex::a", "codex", "foo@x.com · Pro");
             a.remaining_pct = 10;
             a.last_seen_ms = kNow - 10;  // newer than the account's reading
             QuotaItem b = tessik("codex::b", "codex", " FOO@x.com ");
             b.remaining_pct = 20;
             b.last_seen_ms = kNow - 7'200'000;
             b.stale = true;
             s.tessik = pair({a, b});
             s.codex = pair({codex_account("foo@x.com", kNow - 60'000)});
         },
         {"codex::a", "codex::b"},
         {},
         {},
         [](const Discovery& d) {
             EXPECT_TRUE(d.items[0].is_active);
             EXPECT_EQ(d.items[0].remaining_pct, 10);
             EXPECT_EQ(d.items[0].used_window_tokens, 4321u);
             EXPECT_TRUE(d.items[1].is_active);
             EXPECT_EQ(d.items[1].remaining_pct, 70);
             EXPECT_FALSE(d.items[1].stale);
         }},
        {"an unmatched codex account comes first, its history accounts are offered",
         [](DiscoverySources& s, auto&) {
             s.tessik = pair({tessik("claude::x", "claude", "x")});
             s.codex = pair({codex_account("me@y.com", kNow)},
                            {entry("codex::h2", "codex", "Codex 历史号 #2 (h2)")});
             s.claude_code = pair({entry("claude", "claude", "c")});
             s.cursor = [](auto&, auto) { return Items{entry("cursor", "cursor", "c@x")}; };
         },
         {"codex::acc-1", "claude::x", "claude", "cursor"},
         {"codex::h2"},
         {},
         nullptr},
        {"without a local session the first quota-file antigravity entry is made active",
         [](DiscoverySources& s, auto&) {
             QuotaItem first = tessik("antigravity::a", "antigravity", "a@g.com", false);
             first.remaining_pct = 33;
             s.tessik = pair({first, tessik("antigravity::b", "antigravity", "b@g.com", false),
                              tessik("antigravity::c", "antigravity", "c@g.com", true)},
                             {tessik("x::1", "x", "1")});
         },
         {"antigravity::a", "antigravity::c"},
         {"antigravity::b", "x::1"},  // the unknown unmatched entry comes before the file's extras
         {},
         [](const Discovery& d) {
             EXPECT_TRUE(d.items[0].is_active);
             EXPECT_EQ(d.items[0].remaining_pct, 33);
             EXPECT_FALSE(d.items[1].is_active);
         }},
        {"the local session's placeholder label matches like any label",
         [](DiscoverySources& s, auto&) {
             s.tessik = pair({tessik("antigravity::x", "antigravity", "x@g.com", false),
                              tessik("antigravity::local", "antigravity",
                                     "antigravity 本地会话 · Pro", false)});
             QuotaItem a1 = entry("antigravity", "antigravity", "Antigravity 本地会话");
             a1.used_window_tokens = 900;
             a1.extra_accounts_count = 0;
             a1.reset_at_ms = kNow + 1000;
             a1.window_label = "5h 滚动窗";
             s.antigravity =
                 pair({a1}, {entry("antigravity::old@g.com", "antigravity", "old@g.com")});
         },
         {"antigravity::local"},
         {"antigravity::x", "antigravity::old@g.com"},
         {},
         [](const Discovery& d) {
             const QuotaItem& g = d.items[0];
             EXPECT_TRUE(g.is_active);
             EXPECT_EQ(g.used_window_tokens, 900u);
             EXPECT_EQ(g.extra_accounts_count, 1u);  // two quota-file entries: one more account
             EXPECT_EQ(g.window_label, "5h 滚动窗");
             EXPECT_EQ(g.reset_at_ms, kNow + 1000);
         }},
        {"a local session that matches nothing follows the codex account",
         [](DiscoverySources& s, auto&) {
             s.codex = pair({codex_account("me@y.com", kNow)});
             s.antigravity = pair({entry("antigravity", "antigravity", "me@g.com")});
             s.tessik = pair({tessik("antigravity::z", "antigravity", "z@g.com", true)});
         },
         {"codex::acc-1", "antigravity", "antigravity::z"},
         {},
         {},
         nullptr},
        {"an extra whose id is among the items is not offered",
         [](DiscoverySources& s, std::set<std::string>& called) {
             s.tessik = pair({tessik("devin::d", "devin", "d")},
                             {tessik("cursor", "cursor", "c"), tessik("kiro::k", "kiro", "k")});
             s.kiro = list(called, "kiro", {entry("kiro", "kiro", "k")});
             s.cursor = [](auto&, auto) { return Items{entry("cursor", "cursor", "c@x")}; };
         },
         {"devin::d", "cursor"},
         {"kiro::k"},
         {"kiro"},  // a kiro extra from the quota file: the Kiro files are not read
         nullptr},
        {"trae, doubao and workbuddy entries of the items suppress their sources",
         [](DiscoverySources& s, std::set<std::string>& called) {
             s.tessik = pair({tessik("trae::t", "trae", "t"), tessik("doubao::d", "doubao", "d"),
                              tessik("workbuddy::w", "workbuddy", " Team Pool ")});
             s.workbuddy = list(called, "workbuddy",
                                {entry("workbuddy::1", "workbuddy", "team pool"),
                                 entry("workbuddy::2", "workbuddy", "team pool · x")});
             s.trae = list(called, "trae", {entry("trae", "trae", "t")});
             s.doubao = list(called, "doubao", {entry("doubao", "doubao", "d")});
             s.kiro = list(called, "kiro", {entry("kiro", "kiro", "k")});
             s.copilot = list(called, "copilot", {entry("copilot::me", "copilot", "@me")});
         },
         {"trae::t", "doubao::d", "workbuddy::w"},
         {"workbuddy::2", "kiro", "copilot::me"},
         {"trae", "doubao"},
         nullptr},
        {"copilot is skipped when an earlier extra is a copilot account",
         [](DiscoverySources& s, std::set<std::string>& called) {
             s.tessik = pair({}, {tessik("github-copilot::me", "copilot", "me")});
             s.copilot = list(called, "copilot", {entry("copilot::me", "copilot", "@me")});
             s.trae = list(called, "trae", {entry("trae-cn", "trae", "t")});
             s.doubao = list(called, "doubao", {entry("doubao", "doubao", "d")});
         },
         {},
         {"github-copilot::me", "trae-cn", "doubao"},
         {"copilot"},
         nullptr},
        {"a source that throws costs only its own entries",
         [](DiscoverySources& s, std::set<std::string>& called) {
             s.tessik = [](auto&, auto, auto) -> std::pair<Items, Items> {
                 throw std::runtime_error("hostile file");
             };
             s.codex = pair({codex_account("me@y.com", kNow)});
             s.kiro = [](auto&, auto) -> Items { throw std::bad_alloc(); };
             s.doubao = list(called, "doubao", {entry("doubao", "doubao", "d")});
         },
         {"codex::acc-1"},
         {"doubao"},
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> called;
        DiscoverySources sources;
        c.setup(sources, called);
        Discovery d = discover_local_quota_sources("/nonexistent-home", kNow - 1000, kNow, sources);
        EXPECT_EQ(ids(d.items), c.items);
        EXPECT_EQ(ids(d.extras), c.extras);
        for (const auto& name : c.not_read) EXPECT_FALSE(called.contains(name)) << name;
        if (c.check) c.check(d);
    }
}

}  // namespace
}  // namespace nimbalo::ai_quota
