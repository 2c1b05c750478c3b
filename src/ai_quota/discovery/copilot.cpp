// The GitHub accounts that VS Code's Copilot extension has used, from VS Code's settings database.
// Of each stored value only one word is looked for.
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

// The GitHub logins whose stored usage names Copilot, in the database's order; none when the
// database cannot be read (a query that fails after some rows keeps the logins read before).
std::optional<std::vector<std::string>> copilot_logins(const std::filesystem::path& path) {
    std::vector<std::string> logins;
    auto db = open_source_db_readonly(path);
    if (!db) return std::nullopt;
    auto done = db->query(
        "SELECT key, value, typeof(key), typeof(value) FROM ItemTable "
        "WHERE key LIKE 'github-%-usages'",
        {}, [&](const std::vector<SqlValue>& row) {
            const std::string* key = text_column(row, 0, 2);
            const std::string* value = text_column(row, 1, 3);
            if (!key || !value) return true;
            if (to_lower_unicode(*value).find("copilot") == std::string::npos) return true;
            if (key->size() < 14 || !key->starts_with("github-") || !key->ends_with("-usages"))
                return true;
            std::string login(trim_unicode(std::string_view(*key).substr(7, key->size() - 14)));
            if (!login.empty()) logins.push_back(std::move(login));
            return logins.size() < kMaxSourceEntries;
        });
    if (!done && logins.empty()) return std::nullopt;
    return logins;
}

}  // namespace

std::vector<QuotaItem> discover_copilot(const std::filesystem::path& home, std::uint64_t now_ms) {
    auto path = first_app_data_file(home, "Code/User/globalStorage/state.vscdb");
    if (!path) return {};
    // Read again only when the database changes, or after a failed reading's backoff.
    static FileMemo<std::vector<std::string>> memo(4);
    auto logins = memo.get_retrying(*path, database_key(*path), now_ms,
                                    [&] { return copilot_logins(*path); });
    std::vector<QuotaItem> out;
    for (const std::string& login : *logins) {
        QuotaItem it = built_entry(now_ms);
        it.id = "copilot::" + login;
        it.provider = "copilot";
        it.account_id = login;
        it.account_label = "@" + login;
        it.is_active = out.empty();
        it.name = "GitHub Copilot";
        it.plan = "VS Code 本地扩展";
        it.color = "#60a5fa";
        it.cycle = "monthly";
        it.window_label = "纯本地观测";
        it.strengths = "行内补全 / VS Code 协作";
        it.note = "从 VS Code 本地扩展状态只读发现，不含远程 API 请求";
        out.push_back(std::move(it));
    }
    return out;
}

}  // namespace nimbalo::ai_quota
