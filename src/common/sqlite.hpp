#pragma once
// Read-only access to other tools' SQLite databases: opened read-only with a busy timeout,
// every value bound, never written.
#include <sqlite3.h>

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

class SqliteReader {
public:
    static std::expected<SqliteReader, std::string> open(const std::filesystem::path& path,
                                                         int busy_timeout_ms = 1000);
    // Runs `sql` with `params` bound; calls `row` per result row (return false to stop).
    std::expected<void, std::string> query(
        const std::string& sql, const std::vector<SqlValue>& params,
        const std::function<bool(const std::vector<SqlValue>& row)>& row) const;

private:
    std::shared_ptr<sqlite3> db_;
};

}  // namespace nimbalo
