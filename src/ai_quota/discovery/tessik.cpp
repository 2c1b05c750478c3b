// The quota-tracking tool Tessik keeps its last readings of several services in one JSON file;
// each entry becomes at most one quota item, coloured and named by the provider table.
#include <algorithm>
#include <cstdio>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/fields.hpp"
#include "ai_quota/refresh.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/clock.hpp"
#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/text.hpp"
#include "common/time_parse.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;
using fields::Fields;

namespace {

constexpr std::uint64_t k48HoursMs = 172'800'000;
constexpr std::uint64_t k72HoursMs = 259'200'000;

struct TessikWindow {
    std::string name;
    double used = 0;
    std::string resets_at;
    std::uint64_t reset_secs = 0;
    std::string display;
    double amount = 0;
    double limit = 0;
    std::string unit;
    std::string runs_out_at;
    double runs_out = 0;
    std::string family;
    bool text = false;
};

struct TessikResets {
    std::uint32_t count = 0;
    std::string until;
    std::vector<std::string> each;
};

struct TessikQuota {
    std::string provider, name, plan, user;
    std::vector<TessikWindow> windows;
    std::string balance, read_at;
    std::optional<TessikResets> resets;
};

struct TessikEntry {
    std::string at;
    TessikQuota quota;
};

using Result = std::expected<void, std::string>;

constexpr std::string_view kEntryFields[] = {"at", "quota"};
constexpr std::string_view kQuotaFields[] = {"provider", "name",    "plan",   "user",
                                             "windows",  "balance", "readAt", "resets"};
constexpr std::string_view kWindowFields[] = {"name",      "used",    "resetsAt", "resetSecs",
                                              "display",   "amount",  "limit",    "unit",
                                              "runsOutAt", "runsOut", "family",   "text"};
constexpr std::string_view kResetsFields[] = {"count", "until", "each"};
constexpr std::string_view kEachFields[] = {"until"};

std::expected<TessikWindow, std::string> window_from(const OrderedJson& v) {
    auto f = Fields::open(v, "window", kWindowFields, true);
    if (!f) return std::unexpected(f.error());
    TessikWindow w;
    FIELD_TRY(f->text(0, w.name));
    FIELD_TRY(f->strict_number(1, w.used));
    FIELD_TRY(f->text(2, w.resets_at));
    FIELD_TRY(f->whole(3, w.reset_secs));
    FIELD_TRY(f->text(4, w.display));
    FIELD_TRY(f->strict_number(5, w.amount));
    FIELD_TRY(f->strict_number(6, w.limit));
    FIELD_TRY(f->text(7, w.unit));
    FIELD_TRY(f->text(8, w.runs_out_at));
    FIELD_TRY(f->strict_number(9, w.runs_out));
    FIELD_TRY(f->text(10, w.family));
    FIELD_TRY(f->boolean(11, w.text));
    return w;
}

std::expected<TessikResets, std::string> resets_from(const OrderedJson& v) {
    auto f = Fields::open(v, "resets", kResetsFields, true);
    if (!f) return std::unexpected(f.error());
    TessikResets r;
    FIELD_TRY(f->whole(0, r.count));
    FIELD_TRY(f->text(1, r.until));
    FIELD_TRY(f->list(2, [&](const OrderedJson& e) -> Result {
        auto each = Fields::open(e, "each", kEachFields, true);
        if (!each) return std::unexpected(each.error());
        std::string until;
        FIELD_TRY(each->text(0, until));
        r.each.push_back(std::move(until));
        return {};
    }));
    return r;
}

std::expected<TessikQuota, std::string> quota_from(const OrderedJson& v) {
    auto f = Fields::open(v, "quota", kQuotaFields, true);
    if (!f) return std::unexpected(f.error());
    TessikQuota q;
    FIELD_TRY(f->text(0, q.provider));
    FIELD_TRY(f->text(1, q.name));
    FIELD_TRY(f->text(2, q.plan));
    FIELD_TRY(f->text(3, q.user));
    FIELD_TRY(f->list(4, [&](const OrderedJson& w) -> Result {
        auto window = window_from(w);
        if (!window) return std::unexpected(window.error());
        q.windows.push_back(std::move(*window));
        return {};
    }));
    FIELD_TRY(f->text(5, q.balance));
    FIELD_TRY(f->text(6, q.read_at));
    FIELD_TRY(f->optional_record(7, q.resets, resets_from));
    return q;
}

std::expected<TessikEntry, std::string> entry_from(const OrderedJson& v) {
    auto f = Fields::open(v, "entry", kEntryFields, true);
    if (!f) return std::unexpected(f.error());
    TessikEntry e;
    FIELD_TRY(f->text(0, e.at));
    FIELD_TRY(f->record(1, e.quota, quota_from));
    return e;
}

struct Provider {
    std::string id;
    std::string display;
    std::string color;
    bool extras = false;
};

Provider look_up_provider(std::string_view text) {
    std::string key = to_lower_unicode(trim_unicode(text));
    struct Row {
        std::initializer_list<std::string_view> texts;
        std::string_view id, display, color;
        bool extras;
    };
    static const Row kRows[] = {
        {{"kiro"}, "kiro", "Kiro", "#8b5cf6", true},
        {{"trae", "trae-global"}, "trae", "Trae Global", "#f472b6", false},
        {{"trae-cn"}, "trae", "Trae CN", "#f472b6", false},
        {{"codex"}, "codex", "Codex", "#34d399", false},
        {{"devin"}, "devin", "Devin", "#22d3ee", false},
        {{"claude", "claude-code"}, "claude", "Claude Code", "#fb923c", false},
        {{"doubao", "doubao-work", "doubao_work"}, "doubao", "豆包", "#60a5fa", false},
        {{"cursor"}, "cursor", "Cursor", "#a78bfa", false},
        {{"workbuddy"}, "workbuddy", "WorkBuddy", "#38bdf8", false},
        {{"workbuddy-ai"}, "workbuddy", "WorkBuddy AI", "#38bdf8", false},
        {{"antigravity"}, "antigravity", "Antigravity", "#38bdf8", false},
        {{"github-copilot"}, "copilot", "GitHub Copilot", "#60a5fa", true},
    };
    for (const auto& row : kRows)
        for (auto t : row.texts)
            if (key == t)
                return {std::string(row.id), std::string(row.display), std::string(row.color),
                        row.extras};
    return {to_lower_unicode(text), std::string(text), "#94a3b8", true};
}

std::string strengths_for(std::string_view id) {
    if (id == "trae") return "IDE 多文件协作";
    if (id == "claude") return "复杂重构 / 架构决策";
    if (id == "codex") return "快速迭代 / 终端工程";
    if (id == "devin") return "异步 PR / 远程重构";
    if (id == "workbuddy") return "多端协同 / 积分池";
    if (id == "antigravity") return "全栈深度任务 / 长上下文";
    return "日常编码辅助";
}

bool blank(std::string_view text) {
    return trim_unicode(text).empty();
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

std::uint64_t window_reset_ms(const TessikWindow& w, std::uint64_t observed) {
    if (!blank(w.resets_at))
        if (auto t = parse_rfc3339_ms(w.resets_at)) return *t;
    if (w.reset_secs > 0 && observed != 0) {
        std::uint64_t secs_ms = w.reset_secs > UINT64_MAX / 1000 ? UINT64_MAX : w.reset_secs * 1000;
        return saturating_add(observed, secs_ms);
    }
    return 0;
}

double share_left(double used) {
    return std::clamp(100.0 - used, 0.0, 100.0);
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string cycle_of(std::string_view name) {
    std::string n = to_lower_unicode(trim_unicode(name));
    if (n.find("hour") != std::string::npos || n == "5h") return "5h";
    if (n.find("1 day") != std::string::npos || n.find("daily") != std::string::npos || n == "24h")
        return "daily";
    if (n.find("7 day") != std::string::npos || n.find("week") != std::string::npos)
        return "weekly";
    return "monthly";
}

// The Antigravity model pool of one family: the counting window with the lowest share left.
std::optional<QuotaWindow> model_pool(const std::vector<const TessikWindow*>& usable,
                                      std::uint64_t observed, std::uint64_t now,
                                      std::string_view family) {
    std::string word = to_lower_unicode(family);
    const TessikWindow* best = nullptr;
    double best_share = 0;
    for (const auto* w : usable) {
        bool member = equals_ascii_ci(w->family, family) ||
                      to_lower_unicode(w->name).find(word) != std::string::npos;
        if (!member || window_reset_ms(*w, observed) <= now) continue;
        double share = share_left(w->used);
        if (!best || share < best_share) best = w, best_share = share;
    }
    if (!best) return std::nullopt;
    return QuotaWindow{std::string(family) + " 池", best_share, window_reset_ms(*best, observed),
                       300};
}

QuotaItem base_item(std::string id, std::string account, std::string name, std::uint64_t observed) {
    QuotaItem it;
    it.id = std::move(id);
    it.account_id = account;
    it.account_label = std::move(account);
    it.name = std::move(name);
    it.last_seen_ms = observed;
    it.data_origin = "tessik";
    return it;
}

// One entry; sets `to_extras` for an item that belongs among the extras.
std::optional<QuotaItem> entry_item(const std::string& key, const TessikEntry& entry,
                                    std::uint64_t now, bool& to_extras) {
    const TessikQuota& q = entry.quota;
    auto slash = key.find('/');
    std::string provider_text = !blank(q.provider) ? q.provider : key.substr(0, slash);
    Provider provider = look_up_provider(provider_text);
    std::string account;
    if (!blank(q.user))
        account = std::string(trim_unicode(q.user));
    else if (slash != std::string::npos)
        account = std::string(trim_unicode(std::string_view(key).substr(slash + 1)));
    else
        account = key;
    std::string id =
        to_lower_unicode(trim_unicode(provider_text)) + "::" + to_lower_unicode(account);
    std::string name = !blank(q.name) ? std::string(trim_unicode(q.name)) : provider.display;
    std::uint64_t observed = parse_rfc3339_ms(q.read_at).value_or(0);
    if (observed == 0) observed = parse_rfc3339_ms(entry.at).value_or(0);
    if (observed == 0) observed = now;

    std::vector<const TessikWindow*> usable;
    for (const auto& w : q.windows) {
        std::string display = to_lower_unicode(w.display);
        if (w.text || display.find("unknown:") != std::string::npos ||
            display.find("couldn't be read") != std::string::npos)
            continue;
        usable.push_back(&w);
    }

    if (provider.id == "antigravity") {
        std::string plan =
            !blank(q.plan) ? std::string(trim_unicode(q.plan)) : std::string("Google AI Pro");
        bool future_reset = std::any_of(usable.begin(), usable.end(), [&](const auto* w) {
            return window_reset_ms(*w, observed) > now;
        });
        bool live = saturating_sub(now, observed) <= k72HoursMs && future_reset;
        QuotaItem it = base_item(std::move(id), std::move(account), std::move(name), observed);
        it.provider = "antigravity";
        it.plan = std::move(plan);
        it.color = "#38bdf8";
        it.cycle = "5h";
        it.strengths = "全栈深度任务 / 长上下文";
        to_extras = false;
        if (!live) {
            it.window_label = "防封保护";
            it.source = "local-obs";
            it.note = "Google 反代风控严格，已启用纯本地防封保护（仅统计近 5h Token）";
            return it;
        }
        auto claude = model_pool(usable, observed, now, "Claude");
        auto gemini = model_pool(usable, observed, now, "Gemini");
        if (!claude && !gemini) return std::nullopt;
        const QuotaWindow& primary = claude ? *claude : *gemini;
        it.remaining_pct = primary.remaining_pct;
        it.quota_known = true;
        it.window_label = primary.label;
        it.reset_at_ms = primary.reset_at_ms;
        if (claude && gemini) it.secondary_window = *gemini;
        it.source = "local-live";
        it.note = "来自本地未过期模型池缓存";
        return it;
    }

    // Reset card.
    std::optional<ResetCardConfig> card;
    std::string card_hint;
    if (q.resets) {
        std::vector<std::uint64_t> times;
        for (const auto& until : q.resets->each)
            if (auto t = parse_rfc3339_ms(until); t && *t > now) times.push_back(*t);
        std::sort(times.begin(), times.end());
        std::optional<std::pair<std::uint32_t, std::uint64_t>> found;
        if (times.empty()) {
            auto until = parse_rfc3339_ms(q.resets->until);
            if (until && *until > now && q.resets->count != 0)
                found.emplace(q.resets->count, *until);
        } else {
            found.emplace(
                static_cast<std::uint32_t>(std::min<std::size_t>(times.size(), UINT32_MAX)),
                times.front());
        }
        if (found)
            card =
                ResetCardConfig{true, "官方重置卡", found->first, found->second, std::nullopt, 0};
        if (times.size() >= 2)
            card_hint = "共 " + std::to_string(times.size()) + " 张 · 第 2 张 " +
                        format_countdown(times[1] - now) + " 过期";
    }

    if (usable.empty()) return std::nullopt;
    const TessikWindow* primary = nullptr;
    if (provider.id == "workbuddy") {
        for (const auto* w : usable)
            if (!primary && equals_ascii_ci(w->name, "Credits")) primary = w;
        for (const auto* w : usable)
            if (!primary && !equals_ascii_ci(w->name, "Total credits")) primary = w;
        if (!primary) primary = usable.front();
    } else {
        std::uint64_t best = 0;
        for (const auto* w : usable) {
            std::uint64_t r = window_reset_ms(*w, observed);
            if (r > now && (!primary || r < best)) primary = w, best = r;
        }
        if (!primary) primary = usable.front();
    }
    const std::uint64_t primary_reset = window_reset_ms(*primary, observed);
    const std::string unit = tessik_unit_label(primary->name);

    QuotaItem it = base_item(std::move(id), std::move(account), std::move(name), observed);
    it.provider = provider.id;
    it.color = provider.color;
    it.reset_at_ms = primary_reset;
    it.remaining_pct = share_left(primary->used);
    it.quota_known = true;
    it.cycle = cycle_of(primary->name);
    for (const auto* w : usable) {
        if (w->name == primary->name) continue;
        if (provider.id == "workbuddy" && equals_ascii_ci(w->name, "Total credits")) continue;
        it.secondary_window = QuotaWindow{tessik_unit_label(w->name), share_left(w->used),
                                          window_reset_ms(*w, observed), 0};
        break;
    }
    const TessikWindow* expiring = nullptr;
    std::uint64_t expiring_at = 0;
    for (const auto* w : usable) {
        auto t = parse_rfc3339_ms(w->runs_out_at);
        if (w->runs_out > 0 && t && *t > now && (!expiring || *t < expiring_at))
            expiring = w, expiring_at = *t;
    }
    if (expiring) {
        it.expiring_at_ms = expiring_at;
        it.expiring_hint = fixed(expiring->runs_out, 0) + " 积分 · " +
                           format_countdown(expiring_at - now) + "后过期";
    } else {
        it.expiring_hint = card_hint;
    }
    if (!blank(q.balance))
        it.usage_detail = std::string(trim_unicode(q.balance)) + " 余额";
    else if (primary->limit > 0)
        it.usage_detail =
            equals_ascii_ci(primary->unit, "usd")
                ? "已用 $" + fixed(primary->amount, 2) + " / $" + fixed(primary->limit, 2)
                : "已用 " + fixed(primary->amount, 0) + " / " + fixed(primary->limit, 0) + " 积分";
    bool future_reset = std::any_of(usable.begin(), usable.end(), [&](const auto* w) {
        return window_reset_ms(*w, observed) > now;
    });
    it.stale = primary_reset >= 1 && primary_reset <= now && !future_reset;
    if (!blank(q.plan)) {
        it.plan = plan_display_name(q.plan);
        if (!unit.empty()) it.plan += " · " + unit;
    } else {
        it.plan = unit.empty() ? "本地缓存" : unit;
    }
    it.window_label = it.stale ? "旧快照 · 切号刷新" : (unit.empty() ? "实测窗口" : unit);
    it.reset_card = std::move(card);
    it.strengths = strengths_for(provider.id);
    it.source = "local-live";
    it.note = "从 ~/.config/tessik/quotas.json 纯本地只读";

    bool live_card = it.reset_card && it.reset_card->count > 0 && it.reset_card->expires_at_ms &&
                     *it.reset_card->expires_at_ms > now;
    bool long_stale = it.stale && saturating_sub(now, primary_reset) > k48HoursMs && !live_card &&
                      blank(q.balance);
    to_extras = provider.extras || long_stale;
    return it;
}

}  // namespace

std::string tessik_unit_label(std::string_view window_name) {
    std::string_view trimmed = trim_unicode(window_name);
    std::string n = to_lower_unicode(trimmed);
    if (n == "5h" || n == "5 hours") return "5h 窗";
    if (n == "1 day" || n == "daily") return "24h 窗";
    if (n == "7 days" || n == "weekly") return "7天窗";
    if (n == "credits") return "月度积分";
    if (n == "dollar usage") return "美元额度";
    if (n == "extra credits") return "加餐积分";
    if (n == "total credits") return "总积分";
    return std::string(trimmed);
}

SourceLists read_tessik_quotas(const fs::path& home, std::uint64_t now_ms) {
    SourceLists out;
    // The tool keeps its file in the user's configuration folder.
    std::vector<fs::path> candidates{config_home(home) / "tessik" / "quotas.json",
                                     home / ".config" / "tessik" / "quotas.json"};
    std::optional<std::string> text;
    for (const auto& path : candidates) {
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        auto read = read_tool_file(path, kMaxSourceFileBytes);
        if (read) text = std::move(*read);
        break;
    }
    if (!text) return out;
    auto doc = parse_json_strict_top_level_last_wins(*text);
    if (!doc || !doc->is_object()) return out;
    std::vector<std::pair<std::string, TessikEntry>> entries;
    for (auto it = doc->begin(); it != doc->end(); ++it) {
        auto entry = entry_from(it.value());
        if (!entry) return out;  // one malformed record makes the whole file unreadable
        entries.emplace_back(it.key(), std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, entry] : entries) {
        bool to_extras = false;
        auto item = entry_item(key, entry, now_ms, to_extras);
        if (!item) continue;
        (to_extras ? out.second : out.first).push_back(std::move(*item));
    }
    return out;
}

}  // namespace nimbalo::ai_quota
