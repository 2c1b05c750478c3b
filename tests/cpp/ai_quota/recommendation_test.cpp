#include "ai_quota/recommendation.hpp"

#include <gtest/gtest.h>

#include "ai_quota/quota_fixture.hpp"
#include "ai_quota/refresh.hpp"

namespace nimbalo::ai_quota::testing {
namespace {

constexpr std::uint64_t kNow = 1'750'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kDay = 24 * kHour;

QuotaItem with(QuotaItem it, auto change) {
    change(it);
    return it;
}

TEST(QuotaRecommendation, Branches) {
    struct Case {
        const char* what;
        std::vector<QuotaItem> items;  // sorted into board order before the call
        QuotaRecommendation expected;  // secondary_tip not compared here
    };
    auto reset_in = [](std::uint64_t ms) {
        return [ms](QuotaItem& i) { i.reset_at_ms = kNow + ms; };
    };
    const std::vector<Case> cases = {
        {"no items",
         {},
         {"", "未发现本地 AI 订阅", "low", "未检测到本机登录记录 · 点左下角手动添加",
          "仅读取本机已落盘的缓存/日志，绝不走反代或远程探测以防封号。", ""}},
        {"40% resetting in 3 hours is urgent",
         {with(item("claude::a", 40),
               [](QuotaItem& i) {
                   i.reset_at_ms = kNow + 3 * kHour;
                   i.name = "Claude";
                   i.account_label = "work";
                   i.strengths = "长上下文重构";
               })},
         {"claude::a", "Claude", "urgent", "优先消耗：Claude (work)（防过期浪费）",
          "剩余 40% 且将在 3小时0分 后重置/过期，推荐优先承接「长上下文重构」。", ""}},
        {"10% is not urgent but good",
         {with(item("a", 10), reset_in(3 * kHour))},
         {"a", "a", "good", "当前实测主力：a",
          "余量充足（10% · 距重置 3小时0分），适合处理「高强度编码」。", ""}},
        {"two at 80%: the later one",
         {item("x", 80), item("y", 80)},
         {"y", "y", "good", "当前实测主力：y", "余量充足（80%），适合处理「高强度编码」。", ""}},
        {"pct rounds half away from zero",
         {item("x", 62.5)},
         {"x", "x", "good", "当前实测主力：x", "余量充足（63%），适合处理「高强度编码」。", ""}},
        {"all low, no deadline",
         {item("x", 5), item("y", 1)},
         {"x", "x", "low", "已计量账号额度较低 · 关注 x",
          "等待下轮窗口刷新，可切换下方其他本地账号或校准手动余量。", ""}},
        {"all low, with a deadline",
         {with(item("x", 2), reset_in(2 * kDay + 5 * kHour))},
         {"x", "x", "low", "已计量账号额度较低 · 关注 x",
          "最快 2天5小时 后刷新，可切换下方其他本地账号或校准手动余量。", ""}},
        {"only stale items: a stale one is urgent",
         {with(item("s", 50),
               [](QuotaItem& i) {
                   i.stale = true;
                   i.reset_at_ms = kNow + kDay;
               }),
          with(item("t", 90), [](QuotaItem& i) { i.stale = true; })},
         {"s", "s", "urgent", "优先消耗：s（防过期浪费）",
          "剩余 50% 且将在 1天0小时 后重置/过期，推荐优先承接「主力编码」。", ""}},
        {"a fresh item wins over stale ones",
         {item("fresh", 30), with(item("s", 90), [](QuotaItem& i) { i.stale = true; })},
         {"fresh", "fresh", "good", "当前实测主力：fresh",
          "余量充足（30%），适合处理「高强度编码」。", ""}},
        {"only unknown quotas: two active, three idle",
         {item("i1", 0, false),
          with(item("a1", 0, false), [](QuotaItem& i) { i.is_active = true; }),
          item("i2", 0, false),
          with(item("a2", 0, false), [](QuotaItem& i) { i.is_active = true; }),
          item("i3", 0, false)},
         {"a1", "a1", "good", "已纯本地发现 5 个本机账号",
          "当前在线：a1 · a2。点「设额度」或「+ 重置卡」可手动同步余量。", ""}},
        {"only unknown quotas, none active",
         {item("i1", 0, false), item("i2", 0, false)},
         {"i1", "i1", "good", "已纯本地发现 2 个本机账号",
          "当前在线：。点「设额度」或「+ 重置卡」可手动同步余量。", ""}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        sort_quota_items(c.items, kNow);
        auto got = build_quota_recommendation(c.items, kNow);
        got.secondary_tip.clear();
        EXPECT_EQ(got, c.expected);
    }
}

TEST(QuotaRecommendation, SecondaryTips) {
    auto card = [](std::uint64_t expires, std::uint32_t count, bool enabled) {
        return [=](QuotaItem& i) {
            i.reset_card = ResetCardConfig{enabled, "", count, kNow + expires, std::nullopt, 0};
        };
    };
    auto credits = [](std::uint64_t at, const char* hint) {
        return [=](QuotaItem& i) {
            i.expiring_at_ms = kNow + at;
            i.expiring_hint = hint;
        };
    };
    auto active = [](QuotaItem& i) { i.is_active = true; };
    struct Case {
        const char* what;
        std::vector<QuotaItem> items;  // already in board order; the first is the primary
        std::string tip;
    };
    const std::vector<Case> cases = {
        {"card beats sooner credits",
         {item("p", 90), with(item("c", 0, false), card(2 * kDay, 1, true)),
          with(item("e", 0, false), credits(kHour, "100 积分"))},
         "c 的「重置卡」将于 2天0小时 后过期：建议先消耗余量再用卡！"},
        {"card with count 0 or disabled gives none; credits named",
         {item("p", 90), with(item("c", 0, false), card(kDay, 0, true)),
          with(item("d", 0, false), card(kDay, 3, false)),
          with(with(item("e", 0, false), credits(kHour, "100 积分")),
               [](QuotaItem& i) { i.account_label = "me"; })},
         "临期积分提醒：e（me）— 100 积分，建议优先用完。"},
        {"card beyond a week gives none",
         {item("p", 90), with(item("c", 0, false), card(7 * kDay + 1, 1, true))},
         ""},
        {"card exactly a week away counts",
         {item("p", 90), with(item("c", 0, false), card(7 * kDay, 1, true))},
         "c 的「重置卡」将于 7天0小时 后过期：建议先消耗余量再用卡！"},
        {"credits without a hint give none",
         {item("p", 90), with(item("e", 0, false), credits(kHour, ""))},
         ""},
        {"credits without an account label",
         {item("p", 90), with(item("e", 0, false), credits(kHour, "x"))},
         "临期积分提醒：e（当前账号）— x，建议优先用完。"},
        {"inactive known item at 20% skipped, active one named",
         {item("p", 90), item("q", 20), with(item("r", 20), active)},
         "备选可用：r（余 20%）可弹性分担日常编码任务。"},
        {"second account prints 62.5 as 62",
         {item("p", 90), item("q", 62.5)},
         "备选可用：q（余 62%）可弹性分担日常编码任务。"},
        {"second account prints 63.5 as 64",
         {item("p", 90), item("q", 63.5)},
         "备选可用：q（余 64%）可弹性分担日常编码任务。"},
        {"stale inactive skipped; unknown active named",
         {item("p", 90), with(item("s", 80), [](QuotaItem& i) { i.stale = true; }),
          with(with(item("u", 0, false), active), [](QuotaItem& i) { i.account_label = ""; })},
         "同机备用：u（本地在线）已在本地登录，随时可切换承接任务。"},
        {"the primary is never named", {item("p", 90)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = build_quota_recommendation(c.items, kNow);
        EXPECT_EQ(got.primary_id, "p");
        EXPECT_EQ(got.secondary_tip, c.tip);
    }
}

}  // namespace
}  // namespace nimbalo::ai_quota::testing
