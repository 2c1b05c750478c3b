#pragma once
// Pieces shared by the readers that keep a whole hold record or read other tools' SQLite
// databases.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"
#include "common/backoff.hpp"
#include "common/sqlite.hpp"

namespace nimbalo::ai_monitor {

// An attention kept visible after its cause has gone.
struct Hold {
    std::string text;
    std::uint64_t held_at = 0;
    bool waiting = false;  // waiting for the user (90 s), else finished or replied (35 s)
    std::uint64_t limit() const { return waiting ? kWaitingHoldMs : kFinishedHoldMs; }
};

// Shows the hold on `out` while it is within its limit and after the last dismissal;
// otherwise discards it. True when shown.
bool show_hold(std::optional<Hold>& hold, const ReaderInput& in, AiStatus& out);
// Starts a hold at `now` and shows it unless a dismissal came at or after `now`.
void start_hold(std::optional<Hold>& hold, Hold fresh, const ReaderInput& in, AiStatus& out);

// "{word} · {text}", or `bare` when the text is empty.
std::string labelled(std::string_view word, std::string_view text, std::string_view bare);

// A failed reading of a tool's source, tried again by the common backoff; meanwhile the status
// read before stands, so that what a database held while it was locked still shows.
using FailedReading = nimbalo::FailedReading<Stamp>;

// Another tool's database, opened read-only with a short busy timeout.
std::optional<SqliteReader> open_tool_db(const std::filesystem::path& path);

// The outcome of one query: the rows read (each value checked by the caller) and whether the
// reading failed before any row arrived, which callers treat as "could not read".
struct SqlRows {
    std::vector<std::vector<SqlValue>> rows;
    bool failed = false;
};
SqlRows query_rows(const SqliteReader& db, const std::string& sql,
                   const std::vector<SqlValue>& params = {});

// One query on another tool's database, opened for it; a database that cannot be opened is a
// failed reading.
SqlRows query_tool_db(const std::filesystem::path& path, const std::string& sql);

// A column value that is text: the query pairs it with its typeof() so that a BLOB never
// passes for text; invalid UTF-8 does not fit either.
std::optional<std::string> text_value(const std::vector<SqlValue>& row, std::size_t value,
                                      std::size_t type);
std::optional<std::int64_t> int_value(const std::vector<SqlValue>& row, std::size_t value);

}  // namespace nimbalo::ai_monitor
