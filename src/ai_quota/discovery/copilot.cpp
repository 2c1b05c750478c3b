// The GitHub accounts that VS Code's Copilot extension has used, from VS Code's settings database.
// Of each stored value only one word is looked for.
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

// The GitHub logins whose stored usage names Copilot, in the database's order.
std::vector<std::string> copilot_logins(const std::filesystem::path& path) {
    std::vector<std::string> logins;
    auto db = open_source_db_readonly(path);
    if (!db) return logins;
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
    (void)done;  // a failing query keeps the accounts read before it
    return logins;
}

}  // namespace

std::vector<QuotaItem> discover_copilot(const std::filesystem::path& home, std::uint64_t now_ms) {
    auto path = first_app_data_file(home, "Code/User/globalStorage/state.vscdb");
    if (!path) return {};
    // Read again only when the database or its write-ahead log changes.
    static FileMemo<std::vector<std::string>> memo(4);
    auto wal = file_stamp(path->string() + "-wal");
    std::string key = wal ? std::to_string(wal->inode) + ":" + std::to_string(wal->size) + ":" +
                                std::to_string(wal->mtime_ns)
                          : std::string();
    auto logins = memo.get(*path, key, [&] { return copilot_logins(*path); });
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
