#include "ai_quota/discovery.hpp"

#include <algorithm>
#include <set>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;

namespace {

using Items = std::vector<QuotaItem>;
using ItemPair = std::pair<Items, Items>;

// A source's answer, or nothing when it failed: one hostile file costs only its own source.
template <class Call>
auto guarded(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        return {};
    }
}

ItemPair pair_of(SourceLists lists) {
    return {std::move(lists.first), std::move(lists.second)};
}

bool has_provider(const Items& list, std::string_view provider) {
    return std::any_of(list.begin(), list.end(),
                       [&](const QuotaItem& it) { return it.provider == provider; });
}

std::string lower_trimmed(std::string_view text) {
    return is_valid_utf8(text) ? to_lower_unicode(trim_unicode(text)) : std::string(text);
}

void append(Items& to, Items&& from) {
    for (auto& it : from) to.push_back(std::move(it));
}

// Folds the signed-in Codex account into Tessik's entries of the same account; the account is
// returned when none matched.
std::optional<QuotaItem> merge_codex_account(Items& tessik, Items& codex, std::uint64_t now) {
    if (codex.empty()) return std::nullopt;
    QuotaItem c1 = std::move(codex.front());
    const std::string k = account_label_key(c1.account_label);
    bool matched = false;
    for (auto& t : tessik) {
        if (t.provider != "codex") continue;
        std::string tk = account_label_key(t.account_label);
        if (tk.empty() || tk != k) continue;
        matched = true;
        t.is_active = true;
        t.used_window_tokens = c1.used_window_tokens;
        t.extra_accounts_count = c1.extra_accounts_count;
        if (c1.quota_known && c1.reset_at_ms > now && c1.last_seen_ms > t.last_seen_ms) {
            t.remaining_pct = c1.remaining_pct;
            t.reset_at_ms = c1.reset_at_ms;
            t.window_label = c1.window_label;
            t.secondary_window = c1.secondary_window;
            t.last_seen_ms = c1.last_seen_ms;
            t.stale = false;
        }
    }
    if (matched) return std::nullopt;
    return c1;
}

// Folds the local Antigravity session into Tessik's Antigravity entries. Unmatched entries
// without a known quota are moved to `set_aside`; the session is returned when none matched.
std::optional<QuotaItem> merge_antigravity_account(Items& tessik, Items& local, Items& set_aside,
                                                   std::uint64_t now) {
    std::optional<QuotaItem> a1;
    if (!local.empty()) a1 = std::move(local.front());
    const std::string ka = a1 ? account_label_key(a1->account_label) : std::string();
    Items group;
    for (const auto& t : tessik)
        if (t.provider == "antigravity") group.push_back(t);
    const std::size_t n = group.size();
    Items kept;
    bool any_matched = false;
    for (auto& g : group) {
        bool match = !ka.empty() ? account_label_key(g.account_label) == ka : !any_matched;
        if (match) {
            any_matched = true;
            if (a1) {
                g.extra_accounts_count = std::max<std::uint32_t>(a1->extra_accounts_count,
                                                                 static_cast<std::uint32_t>(n - 1));
                g.used_window_tokens = a1->used_window_tokens;
                if (a1->reset_at_ms > now && !g.quota_known) {
                    g.window_label = a1->window_label;
                    g.reset_at_ms = a1->reset_at_ms;
                }
            }
            g.is_active = true;
            kept.push_back(std::move(g));
        } else if (g.quota_known) {
            kept.push_back(std::move(g));
        } else {
            set_aside.push_back(std::move(g));
        }
    }
    std::erase_if(tessik, [](const QuotaItem& t) { return t.provider == "antigravity"; });
    append(tessik, std::move(kept));
    if (!a1 || any_matched) return std::nullopt;
    return a1;
}

}  // namespace

DiscoverySources DiscoverySources::local() {
    DiscoverySources s;
    s.tessik = [](const fs::path& h, std::uint64_t, std::uint64_t now) {
        return pair_of(read_tessik_quotas(h, now));
    };
    s.codex = [](const fs::path& h, std::uint64_t since, std::uint64_t now) {
        return pair_of(read_codex_quota(h, now, since));
    };
    s.antigravity = [](const fs::path& h, std::uint64_t, std::uint64_t now) {
        return pair_of(discover_antigravity(h, now));
    };
    s.claude_code = [](const fs::path& h, std::uint64_t since, std::uint64_t now) {
        return pair_of(discover_claude_code(h, since, now));
    };
    s.cursor = discover_cursor;
    s.workbuddy = discover_workbuddy;
    s.trae = discover_trae;
    s.kiro = discover_kiro;
    s.copilot = discover_copilot;
    s.doubao = discover_doubao;
    return s;
}

Discovery discover_local_quota_sources(const fs::path& home, std::uint64_t since_ms,
                                       std::uint64_t now_ms) {
    static const DiscoverySources sources = DiscoverySources::local();
    return discover_local_quota_sources(home, since_ms, now_ms, sources);
}

Discovery discover_local_quota_sources(const fs::path& home, std::uint64_t since_ms,
                                       std::uint64_t now_ms, const DiscoverySources& src) {
    auto capped = [](Items items) {
        if (items.size() > kMaxSourceEntries) items.resize(kMaxSourceEntries);
        return items;
    };
    auto pair = [&](const DiscoverySources::Pair& f) {
        return guarded([&]() -> ItemPair {
            if (!f) return {};
            auto [first, second] = f(home, since_ms, now_ms);
            return {capped(std::move(first)), capped(std::move(second))};
        });
    };
    auto list = [&](const DiscoverySources::List& f) {
        return guarded([&]() -> Items { return f ? capped(f(home, now_ms)) : Items{}; });
    };

    auto [t_items, t_extras] = pair(src.tessik);
    auto [c_items, c_extras] = pair(src.codex);
    auto [ag_local, ag_others] = pair(src.antigravity);
    auto [cl_recent, cl_dormant] = pair(src.claude_code);
    Items cu = list(src.cursor);

    std::optional<QuotaItem> c1 = merge_codex_account(t_items, c_items, now_ms);
    Items set_aside;
    std::optional<QuotaItem> a1 = merge_antigravity_account(t_items, ag_local, set_aside, now_ms);

    Discovery out;
    if (c1) out.items.push_back(std::move(*c1));
    if (a1) out.items.push_back(std::move(*a1));
    append(out.items, std::move(t_items));
    append(out.items, std::move(cl_recent));
    append(out.items, std::move(cu));

    std::set<std::string> ids;
    std::set<std::string> workbuddy_labels;
    for (const auto& it : out.items) {
        ids.insert(it.id);
        if (it.provider == "workbuddy") workbuddy_labels.insert(lower_trimmed(it.account_label));
    }
    const bool has_trae = has_provider(out.items, "trae");
    const bool has_doubao = has_provider(out.items, "doubao");
    const bool codex_from_tessik = std::any_of(
        out.items.begin(), out.items.end(),
        [](const QuotaItem& it) { return it.provider == "codex" && it.data_origin == "tessik"; });

    Items& ex = out.extras;
    append(ex, std::move(set_aside));
    for (auto& e : t_extras)
        if (!ids.contains(e.id)) ex.push_back(std::move(e));
    if (!codex_from_tessik) append(ex, std::move(c_extras));
    append(ex, std::move(ag_others));
    append(ex, std::move(cl_dormant));
    for (auto& w : list(src.workbuddy))
        if (!workbuddy_labels.contains(lower_trimmed(w.account_label))) ex.push_back(std::move(w));
    if (!has_trae) append(ex, list(src.trae));
    if (!has_provider(out.items, "kiro") && !has_provider(ex, "kiro")) append(ex, list(src.kiro));
    if (!has_provider(out.items, "copilot") && !has_provider(ex, "copilot"))
        append(ex, list(src.copilot));
    if (!has_doubao) append(ex, list(src.doubao));
    return out;
}

}  // namespace nimbalo::ai_quota
