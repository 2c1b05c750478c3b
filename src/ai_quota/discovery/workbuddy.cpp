// WorkBuddy credit balances, one entry per snapshot, from the account switcher's snapshot file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

std::string no_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace

std::vector<QuotaItem> discover_workbuddy(const std::filesystem::path& home, std::uint64_t now_ms) {
    auto snaps = read_workbuddy_snaps(home / ".wb-switch" / "credit_usage_snapshots.json");
    if (!snaps) return {};
    std::vector<QuotaItem> out;
    for (const auto& s : *snaps) {
        std::string account(trim_unicode(s.account_id));
        if (account.empty() || !(s.total > 0)) continue;
        QuotaItem it = built_entry(now_ms);
        it.id = "workbuddy::" + account;
        it.provider = "workbuddy";
        it.account_id = account;
        std::string name(trim_unicode(s.account_name));
        it.account_label = !name.empty() ? name : cut_code_points(s.account_id, 8);
        it.is_active = out.empty();
        it.name = "WorkBuddy";
        std::string variant = to_upper_unicode(trim_unicode(s.variant));
        it.plan = "积分快照" + (variant.empty() ? std::string() : " (" + variant + ")");
        it.color = "#38bdf8";
        it.cycle = "monthly";
        it.window_label = "本地积分快照";
        it.strengths = "WorkBuddy 本地积分余量";
        it.source = "local-live";
        it.data_origin = "wb-switch";
        it.quota_known = true;
        // Both numbers are finite and the total positive, but the quotient may still overflow.
        double pct = s.remaining / s.total * 100;
        it.remaining_pct =
            std::isfinite(pct) ? std::clamp(pct, 0.0, 100.0) : (pct > 0 ? 100.0 : 0.0);
        it.usage_detail = "余 " + no_decimals(s.remaining) + " / " + no_decimals(s.total) + " 积分";
        it.last_seen_ms = s.ts != 0 ? s.ts : now_ms;
        it.note = "从 ~/.wb-switch/credit_usage_snapshots.json 纯本地只读";
        out.push_back(std::move(it));
    }
    return out;
}

}  // namespace nimbalo::ai_quota
