// The account signed in to Cursor and its membership type, from Cursor's settings database.
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

// The value of one key of `ItemTable` when it is text (empty otherwise); none when the query
// fails.
std::optional<std::string> item_value(const SqliteReader& db, const std::string& key) {
    std::string out;
    auto done = db.query("SELECT value, typeof(value) FROM ItemTable WHERE key = ?1", {key},
                         [&](const std::vector<SqlValue>& row) {
                             if (const std::string* value = text_column(row, 0, 1)) out = *value;
                             return false;  // the first row only
                         });
    if (!done) return std::nullopt;
    return out;
}

struct CursorAccount {
    std::string email, membership;
};

// None when the database cannot be read (the membership alone failing leaves it empty).
std::optional<CursorAccount> read_account(const std::filesystem::path& path) {
    auto db = open_source_db_readonly(path);
    if (!db) return std::nullopt;
    auto email = item_value(*db, "cursorAuth/cachedEmail");
    if (!email) return std::nullopt;
    return CursorAccount{std::move(*email),
                         item_value(*db, "cursorAuth/stripeMembershipType").value_or("")};
}

}  // namespace

std::vector<QuotaItem> discover_cursor(const std::filesystem::path& home, std::uint64_t now_ms) {
    auto path = first_app_data_file(home, "Cursor/User/globalStorage/state.vscdb");
    if (!path) return {};
    // Read again only when the database changes, or after a failed reading's backoff.
    static FileMemo<CursorAccount> memo(4);
    auto account =
        memo.get_retrying(*path, database_key(*path), now_ms, [&] { return read_account(*path); });
    const std::string& email = account->email;
    const std::string& membership = account->membership;
    if (trim_unicode(email).empty()) return {};
    QuotaItem it = built_entry(now_ms);
    it.id = "cursor";
    it.provider = "cursor";
    it.account_id = email;
    it.account_label = email;
    it.is_active = true;
    it.name = "Cursor";
    it.plan = membership.empty() ? "本地已安装" : plan_display_name(membership);
    it.color = "#a78bfa";
    it.cycle = "monthly";
    it.window_label = "纯本地观测";
    it.strengths = "代码补全 / 局部微调";
    it.note = "从 Cursor state.vscdb 本地只读获取当前账号与会员类型";
    return {std::move(it)};
}

}  // namespace nimbalo::ai_quota
