#include "ai_quota/recommendation.hpp"

#include <cmath>
#include <cstdio>

#include "ai_quota/refresh.hpp"
#include "common/clock.hpp"

namespace nimbalo::ai_quota {

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kWeekMs = 604'800'000;

std::string display(const QuotaItem& x) {
    return x.account_label.empty() ? x.name : x.name + " (" + x.account_label + ")";
}

// No fraction digits: the exact value rounded to nearest, ties to even.
std::string whole_digits(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Nearest whole percent, halves away from zero; a non-finite value prints 0.
std::string pct(const QuotaItem& x) {
    return whole_digits(std::isfinite(x.remaining_pct) ? std::round(x.remaining_pct) + 0.0 : 0.0);
}

std::string or_default(const std::string& text, const char* fallback) {
    return text.empty() ? std::string(fallback) : text;
}

std::string secondary_tip(const std::vector<QuotaItem>& items, const std::string& primary_id,
                          std::uint64_t now) {
    const std::uint64_t week = saturating_add(now, kWeekMs);
    const QuotaItem* card_item = nullptr;
    for (const auto& it : items) {
        const auto& c = it.reset_card;
        if (!c || !c->enabled || c->count == 0 || !c->expires_at_ms) continue;
        std::uint64_t e = *c->expires_at_ms;
        if (now < e && e <= week && (!card_item || e < *card_item->reset_card->expires_at_ms))
            card_item = &it;
    }
    if (card_item) {
        const auto& c = *card_item->reset_card;
        return display(*card_item) + " 的「" + or_default(c.label, "重置卡") + "」将于 " +
               format_countdown(*c.expires_at_ms - now) + " 后过期：建议先消耗余量再用卡！";
    }
    const QuotaItem* credits = nullptr;
    for (const auto& it : items) {
        if (it.expiring_hint.empty()) continue;
        if (now < it.expiring_at_ms && it.expiring_at_ms <= week &&
            (!credits || it.expiring_at_ms < credits->expiring_at_ms))
            credits = &it;
    }
    if (credits)
        return "临期积分提醒：" + credits->name + "（" +
               or_default(credits->account_label, "当前账号") + "）— " + credits->expiring_hint +
               "，建议优先用完。";
    for (const auto& it : items) {
        if (it.id == primary_id) continue;
        if (it.quota_known && (it.is_active || (!it.stale && it.remaining_pct > 25)))
            return "备选可用：" + it.name + "（余 " + whole_digits(it.remaining_pct) +
                   "%）可弹性分担日常编码任务。";
        if (!it.quota_known && it.is_active)
            return "同机备用：" + it.name + "（" + or_default(it.account_label, "本地在线") +
                   "）已在本地登录，随时可切换承接任务。";
    }
    return "";
}

}  // namespace

QuotaRecommendation build_quota_recommendation(const std::vector<QuotaItem>& items,
                                               std::uint64_t now) {
    QuotaRecommendation r;
    if (items.empty()) {
        r.primary_name = "未发现本地 AI 订阅";
        r.urgency = "low";
        r.headline = "未检测到本机登录记录 · 点左下角手动添加";
        r.reason = "仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。";
        return r;
    }
    std::vector<const QuotaItem*> candidates;
    for (const auto& it : items)
        if (it.quota_known && !it.stale) candidates.push_back(&it);
    if (candidates.empty())
        for (const auto& it : items)
            if (it.quota_known) candidates.push_back(&it);

    const std::uint64_t day = saturating_add(now, kDayMs);
    const QuotaItem* urgent = nullptr;
    std::uint64_t urgent_deadline = 0;
    const QuotaItem* best = nullptr;
    for (const QuotaItem* c : candidates) {
        std::uint64_t d = next_deadline_ms(*c, now);
        if (now < d && d <= day && c->remaining_pct >= 15 && (!urgent || d < urgent_deadline)) {
            urgent = c;
            urgent_deadline = d;
        }
        if (c->remaining_pct > 5 && (!best || c->remaining_pct >= best->remaining_pct)) best = c;
    }

    const QuotaItem* p = nullptr;
    if (urgent) {
        p = urgent;
        r.urgency = "urgent";
        r.headline = "优先消耗：" + display(*p) + "（防过期浪费）";
        r.reason = "剩余 " + pct(*p) + "% 且将在 " + format_countdown(urgent_deadline - now) +
                   " 后重置/过期，推荐优先承接「" + or_default(p->strengths, "主力编码") + "」。";
    } else if (best) {
        p = best;
        std::uint64_t d = next_deadline_ms(*p, now);
        std::string reset = d > now ? " · 距重置 " + format_countdown(d - now) : "";
        r.urgency = "good";
        r.headline = "当前实测主力：" + display(*p);
        r.reason = "余量充足（" + pct(*p) + "%" + reset + "），适合处理「" +
                   or_default(p->strengths, "高强度编码") + "」。";
    } else if (!candidates.empty()) {
        p = candidates.front();
        std::uint64_t d = next_deadline_ms(*p, now);
        std::string when =
            d > now ? "最快 " + format_countdown(d - now) + " 后刷新" : "等待下轮窗口刷新";
        r.urgency = "low";
        r.headline = "已计量账号额度较低 · 关注 " + p->name;
        r.reason = when + "，可切换下方其他本地账号或校准手动余量。";
    } else {
        std::string online;
        int named = 0;
        for (const auto& it : items) {
            if (!it.is_active) continue;
            if (!p) p = &it;
            if (named < 3) {
                if (named++ > 0) online += " · ";
                online += it.name;
            }
        }
        if (!p) p = &items.front();
        r.urgency = "good";
        r.headline = "已纯本地发现 " + std::to_string(items.size()) + " 个本机账号";
        r.reason = "当前在线：" + online + "。点「设额度」或「+ 重置卡」可手动同步余量。";
    }
    r.primary_id = p->id;
    r.primary_name = p->name;
    r.secondary_tip = secondary_tip(items, r.primary_id, now);
    return r;
}

}  // namespace nimbalo::ai_quota
