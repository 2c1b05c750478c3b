#include "common/sqlite.hpp"

#include <sys/stat.h>

#include <cctype>

#include "common/fs.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool has_content(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// A database in WAL mode says so in bytes 18 and 19 of its header (both 2).
bool header_says_wal(const fs::path& path) {
    auto header = read_head(path, 20);
    return header && header->size() == 20 && (*header)[18] == 2 && (*header)[19] == 2;
}

std::string uri_path(const fs::path& path) {
    std::string out;
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    for (unsigned char c : (ec ? path : full).string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += "0123456789ABCDEF"[c >> 4];
        out += "0123456789ABCDEF"[c & 15];
    }
    return out;
}

// How to open another program's database without ever writing beside it.
//
// A read-only SQLite connection still creates the "-wal" and "-shm" files of a WAL database
// when they are missing (and leaves them behind). So:
//  - both files present: the owner has the database open; read it with normal locking;
//  - a WAL database with a non-empty "-wal" but no "-shm": its owner stopped without a
//    checkpoint, and the newest commits are only in the "-wal"; read with normal locking (this
//    makes the "-shm" the owner would make on its next start) rather than show a stale state;
//  - any other WAL database: nobody has it open in WAL mode and the main file is whole; read
//    it as immutable, which creates nothing (a writer that starts during the read can make
//    this one query fail, which the caller sees as an error);
//  - a rollback-journal database: readers create no file; read with normal locking.
std::string open_uri(const fs::path& path) {
    std::string base = path.string();
    bool shared = exists(base + "-wal") && exists(base + "-shm");
    bool unrecovered = has_content(base + "-wal") && !exists(base + "-shm");
    bool immutable = !shared && !unrecovered && header_says_wal(path);
    return "file:" + uri_path(path) + "?mode=ro" + (immutable ? "&immutable=1" : "");
}

SqlValue column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void* data = sqlite3_column_type(stmt, i) == SQLITE_TEXT
                                   ? static_cast<const void*>(sqlite3_column_text(stmt, i))
                                   : sqlite3_column_blob(stmt, i);
            int size = sqlite3_column_bytes(stmt, i);
            return data
                       ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                       : std::string();
        }
        default:
            return nullptr;
    }
}

}  // namespace

std::expected<SqliteReader, std::string> SqliteReader::open(const fs::path& path,
                                                            int busy_timeout_ms, SqlLimits limits) {
    // The URI goes through percent-encoding, so no character of the path acts as a parameter.
    if (path.native().find('\0') != std::string::npos || !exists(path.string()))
        return std::unexpected("cannot open database " + path.string() + ": no such file");
    // SQLite's own open of a FIFO would wait for a writer forever.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected("cannot open database " + path.string() + ": not a regular file");
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(open_uri(path).c_str(), &raw,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::shared_ptr<sqlite3> db(raw, [](sqlite3* d) { sqlite3_close_v2(d); });
    if (rc != SQLITE_OK) {
        std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return std::unexpected("cannot open database " + path.string() + ": " + msg);
    }
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, limits.max_value_bytes);
    SqliteReader reader;
    reader.db_ = std::move(db);
    reader.limits_ = limits;
    return reader;
}

std::expected<void, std::string> SqliteReader::query(
    const std::string& sql, const std::vector<SqlValue>& params,
    const std::function<bool(const std::vector<SqlValue>& row)>& row) const {
    if (!db_) return std::unexpected(std::string("database not open"));
    sqlite3* db = db_.get();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
        return std::unexpected(std::string("query failed: ") + sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (!stmt) return std::unexpected(std::string("query failed: empty statement"));
    for (const char* p = tail; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            return std::unexpected(std::string("query failed: more than one statement"));
    if (!sqlite3_stmt_readonly(raw))
        return std::unexpected(std::string("query failed: statement would write"));
    if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size()))
        return std::unexpected("query failed: " + std::to_string(params.size()) +
                               " parameters for " +
                               std::to_string(sqlite3_bind_parameter_count(raw)) + " placeholders");
    for (std::size_t i = 0; i < params.size(); ++i) {
        int at = static_cast<int>(i) + 1;
        int brc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>)
                    return sqlite3_bind_null(raw, at);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(raw, at, v);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(raw, at, v);
                else
                    return sqlite3_bind_text64(raw, at, v.data(), v.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
            },
            params[i]);
        if (brc != SQLITE_OK)
            return std::unexpected(std::string("query failed: ") + sqlite3_errmsg(db));
    }
    // Checked every few thousand virtual machine steps; a non-zero answer interrupts the query.
    struct Budget {
        std::chrono::steady_clock::time_point deadline;
        bool spent = false;
    } budget{std::chrono::steady_clock::now() + limits_.time_budget};
    sqlite3_progress_handler(
        db, 4096,
        [](void* raw_budget) {
            auto* b = static_cast<Budget*>(raw_budget);
            b->spent = std::chrono::steady_clock::now() >= b->deadline;
            return b->spent ? 1 : 0;
        },
        &budget);
    struct Unregister {
        sqlite3* db;
        ~Unregister() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } unregister{db};
    std::vector<SqlValue> values;
    for (std::size_t rows = 0;; ++rows) {
        int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) return {};
        if (budget.spent)
            return std::unexpected("query failed: took longer than " +
                                   std::to_string(limits_.time_budget.count()) + " ms");
        if (rc != SQLITE_ROW)
            return std::unexpected(std::string("query failed: ") + sqlite3_errmsg(db));
        if (rows >= limits_.max_rows)
            return std::unexpected("query failed: more than " + std::to_string(limits_.max_rows) +
                                   " rows");
        int n = sqlite3_column_count(raw);
        values.clear();
        for (int i = 0; i < n; ++i) values.push_back(column_value(raw, i));
        if (!row(values)) return {};
    }
}

}  // namespace nimbalo
