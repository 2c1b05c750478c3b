#include "ai_monitor/readers/kit.hpp"

#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {
constexpr int kBusyTimeoutMs = 80;
}

bool show_hold(std::optional<Hold>& hold, const ReaderInput& in, AiStatus& out) {
    if (!hold) return false;
    if (!hold_shown(in.now, hold->held_at, hold->limit(), in.dismissed)) {
        hold.reset();
        return false;
    }
    out.state = "attention";
    out.detail = hold->text;
    out.updated_at = hold->held_at;
    return true;
}

void start_hold(std::optional<Hold>& hold, Hold fresh, const ReaderInput& in, AiStatus& out) {
    fresh.held_at = in.now;
    hold = std::move(fresh);
    if (in.now > in.dismissed) {
        out.state = "attention";
        out.detail = hold->text;
        out.updated_at = in.now;
    }
}

std::string labelled(std::string_view word, std::string_view text, std::string_view bare) {
    if (text.empty()) return std::string(bare);
    return std::string(word) + " · " + std::string(text);
}

std::optional<SqliteReader> open_tool_db(const std::filesystem::path& path) {
    auto db = SqliteReader::open(path, kBusyTimeoutMs);
    if (!db) return std::nullopt;
    return std::move(*db);
}

SqlRows query_rows(const SqliteReader& db, const std::string& sql,
                   const std::vector<SqlValue>& params) {
    SqlRows out;
    auto done = db.query(sql, params, [&](const std::vector<SqlValue>& row) {
        out.rows.push_back(row);
        return true;
    });
    // An error after some rows ends the rows; what was read counts.
    out.failed = !done && out.rows.empty();
    return out;
}

SqlRows query_tool_db(const std::filesystem::path& path, const std::string& sql) {
    auto db = open_tool_db(path);
    return db ? query_rows(*db, sql) : SqlRows{{}, true};
}

std::optional<std::string> text_value(const std::vector<SqlValue>& row, std::size_t value,
                                      std::size_t type) {
    if (value >= row.size() || type >= row.size()) return std::nullopt;
    auto* kind = std::get_if<std::string>(&row[type]);
    auto* text = std::get_if<std::string>(&row[value]);
    if (!kind || *kind != "text" || !text || !is_valid_utf8(*text)) return std::nullopt;
    return *text;
}

std::optional<std::int64_t> int_value(const std::vector<SqlValue>& row, std::size_t value) {
    if (value >= row.size()) return std::nullopt;
    if (auto* v = std::get_if<std::int64_t>(&row[value])) return *v;
    return std::nullopt;
}

}  // namespace nimbalo::ai_monitor
