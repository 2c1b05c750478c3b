// The Codex agent's account: who is signed in (from the identity token's claims, never the
// tokens themselves), the latest rate limits its sessions logged, the tokens of the last five
// hours and the other accounts its settings database remembers.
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
constexpr std::size_t kMaxRateLimitFiles = 25;
// The identity provider's namespaced claim that holds the plan, account and organisations.
constexpr const char* kAuthClaim = "https://api.openai.com/auth";

// A member that is text (null or missing: absent). False when it holds another type.
bool text_member(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// The sign-in facts that are kept; nothing else of the file or the token is.
struct SignIn {
    std::string auth_mode;
    std::string account_id;  // tokens.account_id
    std::string email;
    std::string plan_type;
    std::string claims_account_id;
    std::string org_title;
};

std::optional<std::string> base64url_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

// The claims part of the identity token: email and the authorization claim.
void read_claims(const std::string& id_token, SignIn& in) {
    auto first = id_token.find('.');
    if (first == std::string::npos) return;
    auto second = id_token.find('.', first + 1);
    if (second == std::string::npos) return;
    std::string_view part = std::string_view(id_token).substr(first + 1, second - first - 1);
    while (!part.empty() && part.back() == '=') part.remove_suffix(1);
    auto bytes = base64url_decode(part);
    if (!bytes) return;
    auto claims = parse_json(*bytes);
    if (!claims || !claims->is_object()) return;
    SignIn found;
    if (!text_member(*claims, "email", found.email)) return;
    auto auth = claims->find(kAuthClaim);
    if (auth != claims->end() && !auth->is_null()) {
        if (!auth->is_object()) return;
        if (!text_member(*auth, "chatgpt_plan_type", found.plan_type) ||
            !text_member(*auth, "chatgpt_account_id", found.claims_account_id))
            return;
        auto orgs = auth->find("organizations");
        if (orgs != auth->end() && !orgs->is_null()) {
            if (!orgs->is_array()) return;
            std::optional<std::string> first_title, default_title;
            for (const auto& org : *orgs) {
                if (!org.is_object()) return;
                std::string title;
                if (!text_member(org, "title", title)) return;
                auto is_default = org.find("is_default");
                bool def = false;
                if (is_default != org.end() && !is_default->is_null()) {
                    if (!is_default->is_boolean()) return;
                    def = is_default->get<bool>();
                }
                if (!first_title) first_title = title;
                if (def && !default_title) default_title = title;
            }
            found.org_title = default_title ? *default_title : first_title.value_or("");
        }
    }
    in.email = std::move(found.email);
    in.plan_type = std::move(found.plan_type);
    in.claims_account_id = std::move(found.claims_account_id);
    in.org_title = std::move(found.org_title);
}

SignIn read_sign_in(const fs::path& codex) {
    SignIn in;
    auto file = read_json_file(codex / "auth.json");
    if (!file || !file->is_object()) return in;
    SignIn found;
    std::string id_token;
    if (!text_member(*file, "auth_mode", found.auth_mode)) return in;
    auto tokens = file->find("tokens");
    if (tokens != file->end() && !tokens->is_null()) {
        if (!tokens->is_object()) return in;
        if (!text_member(*tokens, "id_token", id_token) ||
            !text_member(*tokens, "account_id", found.account_id))
            return in;
    }
    if (!id_token.empty()) read_claims(id_token, found);
    return found;
}

struct KnownAccount {
    std::string account_key;
    std::string title;
    std::uint64_t fetched_at = 0;
};

// None when the database cannot be read (a query that fails after some rows keeps the accounts
// read before).
std::optional<std::vector<KnownAccount>> query_known_accounts(const fs::path& db_path) {
    std::vector<KnownAccount> out;
    auto db = open_source_db_readonly(db_path);
    if (!db) return std::nullopt;
    // The type columns tell text from blobs, which do not count as text.
    auto done = db->query(
        "SELECT key, value, typeof(key), typeof(value) FROM settings "
        "WHERE key LIKE 'chatgpt-work-models-v1/%'",
        {}, [&](const std::vector<SqlValue>& row) {
            const std::string* key = text_column(row, 0, 2);
            const std::string* value = text_column(row, 1, 3);
            if (!key || !value) return true;
            std::size_t a = key->find('/');
            std::size_t b = a == std::string::npos ? a : key->find('/', a + 1);
            if (b == std::string::npos) return true;
            std::string account = key->substr(b + 1, key->find('/', b + 1) - (b + 1));
            if (account.empty()) return true;
            KnownAccount known{account, "ChatGPT", 0};
            if (auto parsed = parse_json(*value); parsed && parsed->is_object()) {
                if (const Json* title = [&]() -> const Json* {
                        auto r = parsed->find("response");
                        if (r == parsed->end() || !r->is_object()) return nullptr;
                        auto t = r->find("title");
                        return t != r->end() && t->is_string() ? &*t : nullptr;
                    }())
                    known.title = title->get<std::string>();
                auto fetched = parsed->find("fetchedAt");
                if (fetched != parsed->end() && fetched->is_number_unsigned())
                    known.fetched_at = fetched->get<std::uint64_t>();
            }
            auto same = std::find_if(out.begin(), out.end(), [&](const KnownAccount& k) {
                return k.account_key == known.account_key;
            });
            if (same == out.end())
                out.push_back(std::move(known));
            else if (known.fetched_at > same->fetched_at)
                *same = std::move(known);
            return true;
        });
    if (!done && out.empty()) return std::nullopt;
    return out;
}

// Read again only when the database changes, or after a failed reading's backoff.
std::vector<KnownAccount> read_known_accounts(const fs::path& codex, std::uint64_t now_ms) {
    static FileMemo<std::vector<KnownAccount>> memo(4);
    const fs::path db = codex / ".codex-global-state.sqlite";
    return *memo.get_retrying(db, database_key(db), now_ms,
                              [&] { return query_known_accounts(db); });
}

struct RateLimitRecord {
    QuotaWindow main_window;
    std::optional<QuotaWindow> second_window;
    std::uint64_t timestamp_ms = 0;
    std::string plan_type;
};

// The newest rate limits one session log holds.
std::optional<RateLimitRecord> file_rate_limits(const fs::path& path, std::uint64_t mtime) {
    std::optional<RateLimitRecord> best;
    read_lines(path, [&](std::string_view line) {
        if (line.find("\"rate_limits\"") == std::string_view::npos ||
            line.find("\"rate_limits\":null") != std::string_view::npos)
            return;
        auto value = parse_json(line);
        if (!value || !value->is_object()) return;
        auto payload = value->find("payload");
        if (payload == value->end() || !payload->is_object()) return;
        auto limits = payload->find("rate_limits");
        if (limits == payload->end() || !limits->is_object()) return;
        std::optional<QuotaWindow> primary, secondary;
        if (auto p = limits->find("primary"); p != limits->end())
            primary = codex_window_label(*p, "主窗");
        if (auto s = limits->find("secondary"); s != limits->end())
            secondary = codex_window_label(*s, "次窗");
        RateLimitRecord record;
        if (primary) {
            record.main_window = std::move(*primary);
            record.second_window = std::move(secondary);
        } else if (secondary) {
            record.main_window = std::move(*secondary);
        } else {
            return;
        }
        std::uint64_t ts = 0;
        if (auto t = value->find("timestamp"); t != value->end() && t->is_string())
            ts = parse_rfc3339_ms(t->get<std::string>()).value_or(0);
        record.timestamp_ms = ts != 0 ? ts : mtime;
        if (auto plan = limits->find("plan_type"); plan != limits->end() && plan->is_string())
            record.plan_type = plan->get<std::string>();
        if (!best || record.timestamp_ms >= best->timestamp_ms) best = std::move(record);
    });
    return best;
}

std::optional<RateLimitRecord> latest_rate_limits(const fs::path& sessions) {
    RecentFiles files;
    walk_recent_files(sessions, 5, files);
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (files.size() > kMaxRateLimitFiles) files.resize(kMaxRateLimitFiles);
    // Unchanged logs are not read again.
    static FileMemo<std::optional<RateLimitRecord>> memo(4 * kMaxRateLimitFiles);
    for (const auto& [mtime, path] : files) {
        auto best = memo.get(
            path, {}, [&, &mtime = mtime, &path = path] { return file_rate_limits(path, mtime); });
        if (*best) return **best;
    }
    return std::nullopt;
}

std::string window_label_for(std::uint64_t m) {
    if (m == 0) return {};
    if (m <= 360) return std::to_string(std::max<std::uint64_t>(m / 60, 1)) + "h 窗";
    if (m <= 1500) return "24h 窗";
    if (m <= 7199) return std::to_string(m / 60) + "h 窗";
    return std::to_string(m / 1440) + "天窗";
}

}  // namespace

std::optional<QuotaWindow> codex_window_label(const Json& window, std::string_view default_label) {
    if (!window.is_object()) return std::nullopt;
    auto used = window.find("used_percent");
    if (used == window.end() || !used->is_number()) return std::nullopt;
    QuotaWindow w;
    if (auto r = window.find("resets_at"); r != window.end() && r->is_number_unsigned()) {
        std::uint64_t v = r->get<std::uint64_t>();
        w.reset_at_ms = v <= 10'000'000'000ull ? v * 1000 : v;
    }
    if (auto m = window.find("window_minutes"); m != window.end() && m->is_number_unsigned())
        w.window_minutes = m->get<std::uint64_t>();
    w.label = window_label_for(w.window_minutes);
    if (w.label.empty()) w.label = std::string(default_label);
    double left = 100.0 - used->get<double>();
    w.remaining_pct = std::isfinite(left) ? std::clamp(left, 0.0, 100.0) : 0.0;
    return w;
}

SourceLists read_codex_quota(const fs::path& home, std::uint64_t now_ms,
                             std::uint64_t usage_since_ms) {
    SourceLists out;
    const fs::path codex = home / ".codex";
    SignIn sign_in;
    std::vector<KnownAccount> known;
    std::optional<RateLimitRecord> record;
    std::error_code ec;
    if (fs::is_directory(codex, ec)) {
        sign_in = read_sign_in(codex);
        known = read_known_accounts(codex, now_ms);
        record = latest_rate_limits(codex / "sessions");
    }
    // Tokens of the last five hours, counted per turn as the daily usage counts them (a turn's
    // usage is logged by more than one kind of line). The logs are read from the start of the
    // refresh's own count when that is earlier, so that both counts share one reading.
    std::uint64_t window_tokens = 0;
    if (fs::is_directory(codex / "sessions", ec)) {
        const std::uint64_t since5h = saturating_sub(now_ms, kFiveHoursMs);
        auto scan = token_stats::scan_codex_usage(home, std::min(since5h, usage_since_ms));
        for (const auto& turn : scan.turns)
            if (turn.ts_ms >= since5h)
                window_tokens = saturating_add(window_tokens, turn.total_tokens);
    }

    std::string account_id =
        !sign_in.account_id.empty() ? sign_in.account_id : sign_in.claims_account_id;
    if (account_id.empty()) {
        if (known.empty() && !record) return out;
        if (!known.empty()) account_id = known.front().account_key;
    }

    QuotaItem it;
    it.id = account_id.empty() ? "codex" : "codex::" + account_id;
    it.provider = "codex";
    it.account_id = account_id;
    bool titled = !sign_in.org_title.empty() && sign_in.org_title != "Personal";
    if (!sign_in.email.empty())
        it.account_label = sign_in.email + (titled ? " · " + sign_in.org_title : "");
    else
        it.account_label = sign_in.org_title;
    it.is_active = true;
    it.name = "Codex";
    it.color = "#34d399";
    const bool running = record && now_ms < record->main_window.reset_at_ms;
    if (record) {
        const QuotaWindow& main = record->main_window;
        it.remaining_pct = running ? main.remaining_pct : 100.0;
        it.quota_known = true;
        it.cycle = main.window_minutes > 7199   ? "weekly"
                   : main.window_minutes > 1199 ? "daily"
                                                : "5h";
        it.window_label = main.label;
        it.reset_at_ms = running ? main.reset_at_ms : 0;
        it.secondary_window = record->second_window;
        it.source = "local-live";
        it.last_seen_ms = record->timestamp_ms;
        it.note =
            running ? "来自本地会话 rate_limits 实测" : "上轮窗口已重置，下轮对话同步最新数据";
    } else {
        it.cycle = "5h";
        it.window_label = "5h 窗";
        it.source = "local-obs";
        it.last_seen_ms = now_ms;
        it.note = "已识别本地登录态，发起一次对话后自动同步 rate_limits";
    }
    it.auto_reset = it.reset_at_ms != 0 && it.quota_known;
    std::string plan_name = plan_display_name(
        record && !record->plan_type.empty() ? record->plan_type : sign_in.plan_type);
    if (!plan_name.empty()) {
        it.plan = it.window_label.empty() ? plan_name : plan_name + " · " + it.window_label;
    } else {
        auto own = std::find_if(known.begin(), known.end(),
                                [&](const KnownAccount& k) { return k.account_key == account_id; });
        if (own != known.end() && !own->title.empty())
            it.plan = own->title;
        else if (!sign_in.auth_mode.empty())
            it.plan = sign_in.auth_mode;
        else
            it.plan = "Codex 本地";
    }
    it.strengths = "快速迭代 / 终端工程";
    it.used_window_tokens = window_tokens;
    it.extra_accounts_count =
        known.empty()
            ? 0
            : static_cast<std::uint32_t>(std::min<std::size_t>(known.size() - 1, UINT32_MAX));
    it.data_origin = "local-jsonl";
    out.first.push_back(std::move(it));

    std::stable_sort(known.begin(), known.end(), [](const KnownAccount& a, const KnownAccount& b) {
        return a.fetched_at > b.fetched_at;
    });
    std::uint64_t n = 2;
    for (const auto& k : known) {
        if (k.account_key != account_id) {
            QuotaItem h;
            h.id = "codex::" + k.account_key;
            h.provider = "codex";
            h.account_id = k.account_key;
            h.account_label = "Codex 历史号 #" + std::to_string(n) + " (" +
                              cut_code_points(k.account_key, 8) + ")";
            h.name = "Codex";
            h.plan = k.title + " · 历史登录";
            h.color = "#34d399";
            h.cycle = "5h";
            h.window_label = "待切回";
            h.strengths = "多账号切换备用";
            h.source = "local-obs";
            h.data_origin = "local-jsonl";
            h.note = "切回该账号或手动校准后可记录实时额度";
            h.last_seen_ms = k.fetched_at;
            out.second.push_back(std::move(h));
        }
        ++n;
    }
    return out;
}

}  // namespace nimbalo::ai_quota
