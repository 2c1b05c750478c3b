#pragma once
// Read-only access to other tools' SQLite databases: opened read-only with a busy timeout,
// every value bound, never written.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nimbalo {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// What one query may cost: another program's database may hold views that never end.
struct SqlLimits {
    std::chrono::milliseconds time_budget{1500};  // the query fails once it runs this long
    std::size_t max_rows = 100000;                // and once it yields more rows than this
    int max_value_bytes = 32 * 1024 * 1024;       // a longer text or blob fails the query
};

class SqliteReader {
public:
    // Only a regular file is opened (a FIFO or device in its place is refused without waiting).
    static std::expected<SqliteReader, std::string> open(const std::filesystem::path& path,
                                                         int busy_timeout_ms = 1000,
                                                         SqlLimits limits = {});
    // Runs `sql` with `params` bound; calls `row` per result row (return false to stop).
    // Fails when the query goes past the limits given at open.
    std::expected<void, std::string> query(
        const std::string& sql, const std::vector<SqlValue>& params,
        const std::function<bool(const std::vector<SqlValue>& row)>& row) const;

private:
    std::shared_ptr<sqlite3> db_;
    SqlLimits limits_;
};

}  // namespace nimbalo
