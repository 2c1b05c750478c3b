// Claude Code's account (from its settings file, credentials never read), its plan, the tokens of
// the last five hours and today's cost from its conversation logs.
#include <algorithm>
#include <cmath>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"
#include "common/time_parse.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFiveHoursMs = 18'000'000;
constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kFourteenDaysMs = 1'209'600'000;
constexpr std::size_t kMaxLogFiles = 20;

std::string string_member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What one conversation log says: its first entrypoint, and whether it counts for today with
// which cost (the last counted "totalCostUSD").
struct LogFacts {
    std::string entrypoint;
    bool today = false;
    double cost = 0;
};

LogFacts read_log_facts(const fs::path& path, std::uint64_t mtime, std::uint64_t since_ms) {
    LogFacts f;
    read_lines(path, [&](std::string_view line) {
        // Once the entrypoint is known and the file counts for today, only cost lines can
        // change anything: other lines are not parsed.
        bool needed =
            line.find("\"cost-state\"") != std::string_view::npos ||
            (f.entrypoint.empty() && line.find("\"entrypoint\"") != std::string_view::npos) ||
            (!f.today && line.find("\"usage\"") != std::string_view::npos);
        if (!needed) return;
        auto value = parse_json(line);
        if (!value || !value->is_object()) return;
        if (f.entrypoint.empty()) f.entrypoint = string_member(*value, "entrypoint");
        std::string type = string_member(*value, "type");
        if (type == "assistant") {
            std::uint64_t ts = parse_rfc3339_ms(string_member(*value, "timestamp")).value_or(0);
            if (ts >= since_ms) f.today = true;
        } else if (type == "cost-state") {
            auto start = value->find("startTime");
            std::uint64_t start_ms = start != value->end() && start->is_number_unsigned()
                                         ? start->get<std::uint64_t>()
                                         : 0;
            auto cost = value->find("totalCostUSD");
            if ((mtime >= since_ms || start_ms >= since_ms) && cost != value->end() &&
                cost->is_number()) {
                f.cost = cost->get<double>();
                f.today = true;
            }
        }
    });
    return f;
}

struct Account {
    std::string short_user_id;
    std::string account_text;
    std::string raw_plan;
    std::string organisation;
};

Account read_account(const fs::path& file) {
    Account a;
    auto doc = read_json_file(file);
    if (!doc || !doc->is_object()) return a;
    if (auto id = doc->find("userID"); id != doc->end() && id->is_string())
        a.short_user_id = cut_code_points(id->get_ref<const std::string&>(), 12);
    auto oauth = doc->find("oauthAccount");
    if (oauth == doc->end() || !oauth->is_object()) return a;
    a.account_text = oauth->contains("emailAddress") ? string_member(*oauth, "emailAddress")
                                                     : string_member(*oauth, "displayName");
    a.raw_plan = oauth->contains("subscriptionType") ? string_member(*oauth, "subscriptionType")
                                                     : string_member(*oauth, "billingType");
    a.organisation = string_member(*oauth, "organizationName");
    return a;
}

}  // namespace

SourceLists discover_claude_code(const fs::path& home, std::uint64_t since_ms,
                                 std::uint64_t now_ms) {
    SourceLists out;
    const fs::path settings = home / ".claude.json";
    const fs::path projects = home / ".claude" / "projects";
    std::error_code ec;
    if (!fs::is_regular_file(settings, ec) && !fs::is_directory(projects, ec)) return out;
    const Account account = read_account(settings);

    RecentFiles files;
    walk_recent_files(projects, 4, files);
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::uint64_t newest = files.empty() ? 0 : files.front().first;
    const std::uint64_t cutoff = std::min(saturating_sub(now_ms, kDayMs), since_ms);

    std::string entrypoint;
    double cost_today = 0;
    if (files.size() > kMaxLogFiles) files.resize(kMaxLogFiles);
    // Unchanged logs are not read again while the start of the day stays.
    static FileMemo<LogFacts> memo(4 * kMaxLogFiles);
    for (const auto& [mtime, path] : files) {
        if (mtime < cutoff) continue;
        auto facts = memo.get(path, std::to_string(since_ms), [&, &mtime = mtime, &path = path] {
            return read_log_facts(path, mtime, since_ms);
        });
        if (entrypoint.empty()) entrypoint = facts->entrypoint;
        // A sum that would leave the finite numbers is not taken.
        if (facts->today && std::isfinite(cost_today + facts->cost)) cost_today += facts->cost;
    }

    // The tokens of the last five hours, one count per request as the daily usage counts them
    // (a request's usage is repeated on each of its lines).
    const std::uint64_t since5h = saturating_sub(now_ms, kFiveHoursMs);
    std::uint64_t tokens = 0;
    std::uint64_t earliest = 0;
    if (fs::is_directory(projects, ec)) {
        // Read from the start of today when that is earlier: the refresh's daily count then
        // reuses this reading of the same files.
        auto scan = token_stats::scan_claude_code_usage(home, std::min(since5h, since_ms));
        for (const auto& turn : scan.turns) {
            if (turn.total_tokens == 0 || turn.ts_ms < since5h) continue;
            tokens = saturating_add(tokens, turn.total_tokens);
            earliest = earliest == 0 ? turn.ts_ms : std::min(earliest, turn.ts_ms);
        }
    }

    QuotaItem it = built_entry(now_ms);
    it.id = "claude";
    it.provider = "claude";
    it.account_id = account.short_user_id;
    if (!account.account_text.empty())
        it.account_label = account.account_text;
    else if (!account.organisation.empty())
        it.account_label = account.organisation;
    else if (!account.short_user_id.empty())
        it.account_label = "本机实例 " + cut_code_points(account.short_user_id, 8);
    else
        it.account_label = "Claude Code 本地";
    it.name = "Claude Code";
    std::string plan = plan_display_name(account.raw_plan);
    if (!plan.empty())
        it.plan = plan;
    else if (entrypoint.find("3p") != std::string::npos)
        it.plan = "3P / 第三方通道";
    else if (!entrypoint.empty())
        it.plan = entrypoint;
    else
        it.plan = "本地 CLI";
    it.color = "#fb923c";
    it.cycle = "5h";
    it.window_label = tokens > 0 ? "5h 滚动窗" : "纯本地观测";
    it.strengths = "复杂重构 / 架构决策";
    it.note = "仅在近 14 天有活跃会话时自动展示，平时可在「添加账号」中按需加入";
    it.reset_at_ms = tokens > 0 ? saturating_add(earliest, kFiveHoursMs) : 0;
    it.used_window_tokens = tokens;
    it.used_today_usd = cost_today;
    it.last_seen_ms = std::max(now_ms, newest);
    const bool recent = newest >= saturating_sub(now_ms, kFourteenDaysMs);
    it.is_active = recent;
    (recent ? out.first : out.second).push_back(std::move(it));
    return out;
}

}  // namespace nimbalo::ai_quota
