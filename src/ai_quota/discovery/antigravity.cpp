// Antigravity's signed-in Google account, the other accounts it remembers, and the tokens its
// planner used in the last five hours (from the session transcripts).
#include <algorithm>
#include <set>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/clock.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "common/time_parse.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFiveHoursMs = 18'000'000;

std::uint64_t whole_or_zero(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::size_t count_uid_lines(const fs::path& path) {
    std::size_t uids = 0;
    read_lines(path, [&](std::string_view line) {
        std::size_t i = line.find_first_not_of(" \t\r\f\v");
        if (i != std::string_view::npos && line.substr(i).starts_with("uids:")) ++uids;
    });
    return uids;
}

// A planner turn of a transcript: when it was made and the tokens it used.
struct PlannerTurn {
    std::uint64_t ts;
    std::uint64_t tokens;
};

std::vector<PlannerTurn> read_planner_turns(const fs::path& transcript) {
    std::vector<PlannerTurn> turns;
    read_lines(transcript, [&](std::string_view line) {
        if (line.find("\"input_tokens\"") == std::string_view::npos &&
            line.find("\"output_tokens\"") == std::string_view::npos)
            return;
        auto value = parse_json(line);
        if (!value || !value->is_object()) return;
        auto type = value->find("type");
        auto created = value->find("created_at");
        if (type == value->end() || *type != "PLANNER_RESPONSE" || created == value->end() ||
            !created->is_string())
            return;
        auto ts = parse_rfc3339_ms(created->get_ref<const std::string&>());
        if (!ts) return;
        std::uint64_t t = saturating_add(saturating_add(whole_or_zero(*value, "input_tokens"),
                                                        whole_or_zero(*value, "cache_read_tokens")),
                                         whole_or_zero(*value, "output_tokens"));
        if (t > 0) turns.push_back({*ts, t});
    });
    return turns;
}

}  // namespace

SourceLists discover_antigravity(const fs::path& home, std::uint64_t now_ms) {
    SourceLists out;
    std::string name;
    if (auto storage = first_app_data_file(home, "Antigravity/app_storage.json")) {
        if (auto doc = read_json_file(*storage); doc && doc->is_object()) {
            auto it = doc->find("agy.onboarding.lastLoginUsername");
            if (it != doc->end() && it->is_string())
                name = std::string(trim_unicode(it->get_ref<const std::string&>()));
        }
    }
    std::vector<std::string> others;
    static FileMemo<std::optional<NarrowGoogleAccounts>> accounts_memo(4);
    const fs::path accounts_file = home / ".gemini" / "google_accounts.json";
    auto accounts =
        accounts_memo.get(accounts_file, {}, [&] { return read_google_accounts(accounts_file); });
    if (*accounts) {
        const NarrowGoogleAccounts& a = **accounts;
        if (name.empty() && a.active) name = std::string(trim_unicode(*a.active));
        std::set<std::string, std::less<>> offered;
        for (const auto& raw : a.old) {
            if (others.size() == kMaxSourceEntries) break;
            std::string account(trim_unicode(raw));
            if (account.empty() || account == name || !offered.insert(account).second) continue;
            others.push_back(std::move(account));
        }
    }
    const fs::path root = home / ".gemini" / "antigravity";
    const std::size_t uids = count_uid_lines(root / "antigravity_state.pbtxt");
    std::error_code ec;
    if (!fs::is_directory(root, ec) && uids == 0 && name.empty()) return out;

    const std::uint64_t since = saturating_sub(now_ms, kFiveHoursMs);
    std::uint64_t tokens = 0;
    std::uint64_t earliest = 0;
    bool counted = false;
    // Unchanged transcripts are not read again.
    static FileMemo<std::vector<PlannerTurn>> transcripts(64);
    fs::directory_iterator it(root / "brain", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        fs::path transcript = it->path() / ".system_generated" / "logs" / "transcript.jsonl";
        auto stamp = file_stamp(transcript);
        std::error_code kind;
        if (!stamp || !fs::is_regular_file(transcript, kind) || mtime_ms(*stamp) < since) continue;
        auto turns =
            transcripts.get(transcript, {}, [&] { return read_planner_turns(transcript); });
        for (const PlannerTurn& turn : *turns) {
            if (turn.ts < since) continue;
            tokens = saturating_add(tokens, turn.tokens);
            earliest = counted ? std::min(earliest, turn.ts) : turn.ts;
            counted = true;
        }
    }

    QuotaItem local = built_entry(now_ms);
    local.id = "antigravity";
    local.provider = "antigravity";
    local.account_id = name.empty() ? "local" : name;
    local.account_label = name.empty() ? "Antigravity 本地会话" : name;
    local.is_active = true;
    local.name = "Antigravity";
    local.plan = "本地会话观测";
    local.color = "#38bdf8";
    local.cycle = "5h";
    local.window_label = tokens > 0 ? "5h 滚动窗" : "纯本地观测";
    local.strengths = "全栈深度任务 / 长上下文";
    local.note = "Google 反代风控严格，默认纯本地观测 5h Token（点「设额度」可手动同步）";
    local.reset_at_ms = counted && earliest != 0 ? saturating_add(earliest, kFiveHoursMs) : 0;
    local.used_window_tokens = tokens;
    std::size_t extra = std::max<std::size_t>(uids == 0 ? 0 : uids - 1, others.size());
    local.extra_accounts_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(extra, UINT32_MAX));
    if (!name.empty() || tokens > 0)
        out.first.push_back(std::move(local));
    else
        out.second.push_back(std::move(local));
    for (const auto& account : others) {
        QuotaItem o = built_entry(now_ms);
        o.id = "antigravity::" + account;
        o.provider = "antigravity";
        o.account_id = account;
        o.account_label = account;
        o.is_active = false;
        o.name = "Antigravity";
        o.plan = "历史 Google 账号";
        o.color = "#38bdf8";
        o.cycle = "5h";
        o.window_label = "历史账号";
        o.strengths = "多号轮换备用";
        o.note = "从 ~/.gemini/google_accounts.json 识别到的其他本地账号";
        out.second.push_back(std::move(o));
    }
    return out;
}

}  // namespace nimbalo::ai_quota
