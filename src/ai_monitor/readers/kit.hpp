#pragma once
// Pieces shared by the readers that keep a whole hold record or read other tools' SQLite
// databases.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"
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

// Where a source's reading last failed. An unchanged source is not read again at every scan: a
// database that cannot be queried (a view that never ends, a lock held for long) would cost its
// whole query budget each time. Once its stamp moves on it is read at once; unchanged, it is
// tried again after 30 s, then after twice as long each time up to 10 minutes, so that what a
// database held while it was locked still shows.
struct FailedReading {
    std::filesystem::path path;
    std::optional<Stamp> stamp;
    std::uint64_t wait_ms = 0;
    std::uint64_t retry_at = 0;

    // True while the reading of (`p`, `s`) is not to be tried again at `now`.
    bool holds(const std::filesystem::path& p, const Stamp& s, std::uint64_t now) const {
        return stamp == s && path == p && now < retry_at;
    }
    void remember(const std::filesystem::path& p, const Stamp& s, std::uint64_t now) {
        constexpr std::uint64_t kFirstWaitMs = 30'000, kLongestWaitMs = 600'000;
        wait_ms = stamp == s && path == p ? std::min(wait_ms * 2, kLongestWaitMs) : kFirstWaitMs;
        path = p;
        stamp = s;
        retry_at = now + wait_ms;
    }
};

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
