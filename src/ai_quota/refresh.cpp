#include "ai_quota/refresh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "ai_quota/store.hpp"
#include "common/clock.hpp"
#include "common/home.hpp"
#include "common/memory.hpp"

namespace nimbalo::ai_quota {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kDayMs = 86'400'000;
const std::string kHistoryLabel = "Codex 历史号";

// The first value reset + k * cycle (k ≥ 1) later than now, saturating.
std::uint64_t roll_forward(std::uint64_t reset, std::uint64_t cycle, std::uint64_t now) {
    unsigned __int128 k = (now - reset) / cycle + 1;
    unsigned __int128 next = reset + k * cycle;
    return next > kMax ? kMax : static_cast<std::uint64_t>(next);
}

double finite_or_zero(double v) {
    return std::isfinite(v) ? v : 0;
}

// Discovered figures enter the store only as finite numbers.
void clean_numbers(QuotaItem& it) {
    it.remaining_pct = finite_or_zero(it.remaining_pct);
    it.used_today_usd = finite_or_zero(it.used_today_usd);
    if (it.secondary_window)
        it.secondary_window->remaining_pct = finite_or_zero(it.secondary_window->remaining_pct);
}

int board_class(const QuotaItem& it, std::uint64_t now) {
    if (it.quota_known && it.stale) return 4;
    if (it.quota_known && it.remaining_pct <= 5) return 5;
    if (it.quota_known) {
        std::uint64_t d = next_deadline_ms(it, now);
        return now < d && d <= saturating_add(now, kDayMs) ? 0 : 1;
    }
    return it.is_active ? 2 : 3;
}

}  // namespace

std::uint64_t cycle_ms(std::string_view cycle) {
    if (cycle == "5h") return 18'000'000;
    if (cycle == "weekly") return 604'800'000;
    if (cycle == "monthly") return 2'592'000'000;
    return kDayMs;
}

std::uint64_t next_deadline_ms(const QuotaItem& it, std::uint64_t now) {
    std::uint64_t best = 0;
    auto consider = [&](std::uint64_t t) {
        if (t > now && (best == 0 || t < best)) best = t;
    };
    consider(it.reset_at_ms);
    consider(it.expiring_at_ms);
    const auto& card = it.reset_card;
    if (card && card->enabled && card->count > 0 && card->expires_at_ms)
        consider(*card->expires_at_ms);
    return best;
}

std::string format_countdown(std::uint64_t ms) {
    std::uint64_t days = ms / 86'400'000;
    std::uint64_t hours = (ms / 1000 % 86'400) / 3'600;
    std::uint64_t minutes = (ms / 1000 % 3'600) / 60;
    if (ms >= 86'400'000) return std::to_string(days) + "天" + std::to_string(hours) + "小时";
    if (ms >= 3'600'000) return std::to_string(hours) + "小时" + std::to_string(minutes) + "分";
    return std::to_string(std::max<std::uint64_t>(minutes, 1)) + "分";
}

bool compare_quota_items(const QuotaItem& a, const QuotaItem& b, std::uint64_t now) {
    int ca = board_class(a, now), cb = board_class(b, now);
    if (ca != cb) return ca < cb;
    if (ca == 0 || ca == 1) {
        auto key = [&](const QuotaItem& i) {
            std::uint64_t d = next_deadline_ms(i, now);
            return d == 0 ? kMax : d;
        };
        std::uint64_t ka = key(a), kb = key(b);
        if (ka != kb) return ka < kb;
    } else if (ca == 2) {
        if (a.used_today_tokens != b.used_today_tokens)
            return a.used_today_tokens > b.used_today_tokens;
    } else if (a.last_seen_ms != b.last_seen_ms) {
        return a.last_seen_ms > b.last_seen_ms;
    }
    bool na = std::isnan(a.remaining_pct), nb = std::isnan(b.remaining_pct);
    if (na != nb) return nb;  // a NaN percentage sorts after every number
    if (!na && a.remaining_pct != b.remaining_pct) return a.remaining_pct > b.remaining_pct;
    if (a.is_active != b.is_active) return a.is_active;
    return a.id < b.id;
}

void sort_quota_items(std::vector<QuotaItem>& items, std::uint64_t now) {
    std::stable_sort(items.begin(), items.end(), [now](const QuotaItem& a, const QuotaItem& b) {
        return compare_quota_items(a, b, now);
    });
}

void merge_discovered_item(QuotaItem& s, QuotaItem&& d) {
    const bool manual = s.source == "manual";
    s.provider = std::move(d.provider);
    s.account_id = std::move(d.account_id);
    s.is_active = d.is_active;
    s.used_window_tokens = d.used_window_tokens;
    s.used_today_usd = d.used_today_usd;
    s.extra_accounts_count = d.extra_accounts_count;
    s.last_seen_ms = d.last_seen_ms;
    s.usage_detail = std::move(d.usage_detail);
    s.expiring_hint = std::move(d.expiring_hint);
    s.expiring_at_ms = d.expiring_at_ms;
    s.data_origin = std::move(d.data_origin);
    s.stale = d.stale;
    bool history_over_real = d.account_label.starts_with(kHistoryLabel) &&
                             !s.account_label.empty() &&
                             !s.account_label.starts_with(kHistoryLabel);
    if (!d.account_label.empty() && !history_over_real)
        s.account_label = std::move(d.account_label);
    if (!manual && !d.plan.empty()) s.plan = std::move(d.plan);
    if (!manual && d.reset_card) s.reset_card = std::move(d.reset_card);
    if (manual) return;
    if (d.source == "local-live") {
        s.remaining_pct = d.remaining_pct;
        s.reset_at_ms = d.reset_at_ms;
        s.auto_reset = d.auto_reset;
        s.window_label = std::move(d.window_label);
        s.secondary_window = std::move(d.secondary_window);
        s.cycle = std::move(d.cycle);
        s.quota_known = true;
        s.source = "local-live";
    } else {
        s.window_label = std::move(d.window_label);
        s.reset_at_ms = d.reset_at_ms;
        s.quota_known = false;
        s.source = std::move(d.source);
    }
    s.note = std::move(d.note);
}

std::expected<Dashboard, std::string> merge_into_store(const std::filesystem::path& home,
                                                       std::uint64_t now, Discovery discovery,
                                                       const token_stats::DailyUsage& usage) {
    for (auto& d : discovery.items) clean_numbers(d);
    for (auto& e : discovery.extras) clean_numbers(e);

    Dashboard board;
    board.now_ms = now;
    {
        auto lock = lock_quota_store(home);
        if (!lock) return std::unexpected(lock.error());
        auto loaded = load_quota_store(home);
        if (!loaded) return std::unexpected(loaded.error());
        QuotaStore& store = *loaded;

        bool changed = false;
        for (auto& it : store.items) {
            if (it.provider.empty()) it.provider = provider_from_id(it.id);
            if (it.auto_reset && it.quota_known && it.reset_at_ms > 0 && it.reset_at_ms <= now) {
                it.reset_at_ms = roll_forward(it.reset_at_ms, cycle_ms(it.cycle), now);
                it.remaining_pct = 100;
                changed = true;
            }
            if (it.reset_card && it.reset_card->cooldown_until_ms &&
                *it.reset_card->cooldown_until_ms <= now) {
                it.reset_card->cooldown_until_ms.reset();
                changed = true;
            }
        }

        const std::set<std::string> hidden(store.hidden_ids.begin(), store.hidden_ids.end());
        std::set<std::string> discovered_providers;
        for (const auto& d : discovery.items) discovered_providers.insert(d.provider);
        for (auto& it : store.items)
            if (it.is_active && discovered_providers.contains(it.provider)) it.is_active = false;

        for (auto& d : discovery.items) {
            if (hidden.contains(d.id)) continue;
            if (QuotaItem* s = find_quota_item(store.items, d.id))
                merge_discovered_item(*s, std::move(d));
            else
                store.items.push_back(std::move(d));
            changed = true;
        }
        for (auto& e : discovery.extras) {
            if (QuotaItem* s = find_quota_item(store.items, e.id)) {
                merge_discovered_item(*s, std::move(e));
                changed = true;
            } else {
                board.discovered_extras.push_back(std::move(e));
            }
        }

        std::set<std::string> active_providers;
        for (const auto& it : store.items)
            if (it.is_active) active_providers.insert(it.provider);
        for (auto& it : store.items) {
            it.used_today_tokens = 0;
            if (active_providers.contains(it.provider) && !it.is_active && it.id != it.provider)
                continue;
            for (const auto& tool : usage.tools) {
                if (tool.id == it.provider || tool.id == it.id) {
                    it.used_today_tokens = tool.total_tokens;
                    break;
                }
            }
        }

        if (changed) {
            if (auto saved = save_quota_store(home, store); !saved)
                return std::unexpected(saved.error());
        }
        board.items = std::move(store.items);
        board.widget = std::move(store.widget);
    }
    sort_quota_items(board.items, now);
    board.recommendation = build_quota_recommendation(board.items, now);
    return board;
}

std::expected<Dashboard, std::string> refresh_quotas(const std::filesystem::path& home,
                                                     std::uint64_t since_ms, std::uint64_t now_ms) {
    auto board = [&] {
        Discovery discovery = discover_local_quota_sources(home, since_ms, now_ms);
        token_stats::DailyUsage usage = token_stats::scan_daily_usage(home, since_ms);
        return merge_into_store(home, now_ms, std::move(discovery), usage);
    }();
    // The store's text and parse tree and what discovery read are gone now; a large store must
    // not leave them resident.
    release_free_memory();
    return board;
}

std::expected<Dashboard, std::string> get_ai_quotas_task(std::uint64_t since_ms,
                                                         std::uint64_t now_ms) {
    auto home = home_dir();
    if (!home) {
        Dashboard empty;
        empty.widget = default_widget_prefs();
        return empty;
    }
    return refresh_quotas(*home, since_ms, now_ms);
}

}  // namespace nimbalo::ai_quota
