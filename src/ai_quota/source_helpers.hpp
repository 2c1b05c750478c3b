#pragma once
// What the discovery sources share for reading other tools' files: locations, walks, plan names,
// the read-only database opener, label keys, line reading and the narrow records in which files
// that also hold credentials are read (every key not named is skipped and never kept).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_quota/records.hpp"
#include "common/backoff.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"
#include "common/sqlite.hpp"

namespace nimbalo::ai_quota {

// The largest file of another tool that is read whole (JSON documents, not logs).
inline constexpr std::uint64_t kMaxSourceFileBytes = 16u << 20;

// The most entries one source offers: a file listing thousands of accounts is not a user's own,
// and would only cost every refresh and crowd the board.
inline constexpr std::size_t kMaxSourceEntries = 100;

// An entry built by discovery before its source sets its own fields.
QuotaItem built_entry(std::uint64_t now_ms);

// The first application-data candidate (the user's configuration folder, then
// "Library/Application Support" under the home folder) below which `relative` exists.
std::optional<std::filesystem::path> first_app_data_file(const std::filesystem::path& home,
                                                         std::string_view relative);
// Both candidates for `relative`, without repeats, in the order they are looked at.
std::vector<std::filesystem::path> app_data_candidates(const std::filesystem::path& home,
                                                       std::string_view relative);

// Modification time in epoch ms; 0 when it cannot be read or lies before the epoch.
std::uint64_t file_mtime_ms(const std::filesystem::path& path);

// (modification time, path) of every ".jsonl" file below `folder` (depth 1 = the folder itself),
// in listing order: the usage scan's walk, which follows links to folders only inside `folder`,
// takes each file once and remembers unchanged listings.
using RecentFiles = std::vector<std::pair<std::uint64_t, std::filesystem::path>>;
void walk_recent_files(const std::filesystem::path& folder, unsigned depth, RecentFiles& out);

// What reading one file gave, kept while the file keeps its stamp (identity, size and
// modification time) and the reading its `key` (whatever else the result depends on), so that a
// refresh over unchanged files reads none of them again. Holds at most `capacity` files, the
// least recently asked for going first.
template <class T>
class FileMemo {
  public:
    explicit FileMemo(std::size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const T> get(const std::filesystem::path& path, const std::string& key,
                                 const std::function<T()>& read) {
        return get_retrying(path, key, 0, [&] { return std::optional<T>(read()); });
    }

    // The same for a reading that can fail (`read` gives none), such as a query of a database
    // that another program holds locked: a failed reading is tried again once the file's stamp
    // or the key changes, or after the backoff of FailedReading (from `now_ms`); until then the
    // last reading that worked stands, or an empty value before the first one.
    std::shared_ptr<const T> get_retrying(const std::filesystem::path& path, const std::string& key,
                                          std::uint64_t now_ms,
                                          const std::function<std::optional<T>()>& read) {
        auto stamp = file_stamp(path);
        if (!stamp) return std::make_shared<const T>(read().value_or(T{}));
        const Version version{*stamp, key};
        {
            std::lock_guard lock(mutex_);
            if (auto it = entries_.find(path.native()); it != entries_.end()) {
                Entry& e = it->second;
                e.used = ++clock_;
                if (e.value && e.version == version) return e.value;
                if (e.failed.holds(path, version, now_ms)) return last(e);
            }
        }
        auto value = read();
        std::lock_guard lock(mutex_);
        if (entries_.size() >= capacity_ && !entries_.contains(path.native())) {
            auto oldest = entries_.begin();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->second.used < oldest->second.used) oldest = it;
            entries_.erase(oldest);
        }
        Entry& e = entries_[path.native()];
        e.used = ++clock_;
        if (!value) {
            e.failed.remember(path, version, now_ms);
            return last(e);
        }
        e = Entry{version, std::make_shared<const T>(std::move(*value)), e.used, {}};
        return e.value;
    }

  private:
    struct Version {
        FileStamp stamp;
        std::string key;
        bool operator==(const Version&) const = default;
    };
    struct Entry {
        Version version;
        std::shared_ptr<const T> value;  // none before a reading worked
        std::uint64_t used = 0;
        FailedReading<Version> failed;
    };
    static std::shared_ptr<const T> last(const Entry& e) {
        return e.value ? e.value : std::make_shared<const T>();
    }
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
    const std::size_t capacity_;
};

// The key of a database's readings beside its file's stamp: the stamp of its write-ahead log,
// where the newest commits of a database in WAL mode are.
std::string database_key(const std::filesystem::path& path);

std::string plan_display_name(std::string_view plan);

// Another tool's database, read-only with a 200 ms busy timeout; none unless a regular file.
std::optional<SqliteReader> open_source_db_readonly(const std::filesystem::path& path);

// Column `value` of a row whose column `type` holds `typeof(value)`: the text when it is valid
// UTF-8 text, null for blobs, numbers, nulls and broken text.
const std::string* text_column(const std::vector<SqlValue>& row, std::size_t value,
                               std::size_t type);

// The part of a label before the first "·", trimmed and lower-cased.
std::string account_label_key(std::string_view label);

// Calls `line` for each line (without its line break) of a regular file, read in 8 KiB pieces
// under the size rule for other tools' logs (common/fs): the newest lines are the ones that
// count, so of a file longer than kToolLogTailBytes only the lines that start in its last
// kToolLogTailBytes, and none of a file too large to be read. Reading stops at the size the file
// had when it was opened, and at the first line that is not valid UTF-8; a line longer than the
// limit is skipped. False when the file could not be opened.
bool read_lines(const std::filesystem::path& path,
                const std::function<void(std::string_view)>& line);

// A whole JSON file of another tool, strictly parsed; none when missing, too large or malformed.
std::optional<OrderedJson> read_strict_json_file(const std::filesystem::path& path);
// The same, leniently parsed (keys may repeat).
std::optional<Json> read_json_file(const std::filesystem::path& path);

// ~/.aws/sso/cache/kiro-auth-token.json
struct NarrowKiroAuthMeta {
    std::optional<std::string> auth_method;
    std::optional<std::string> provider;
    std::optional<std::string> region;
};
std::optional<NarrowKiroAuthMeta> read_kiro_auth_meta(const std::filesystem::path& path);

// One element of ~/.wb-switch/credit_usage_snapshots.json
struct NarrowWorkBuddyCreditSnap {
    std::string account_id;
    std::string account_name;
    double remaining = 0;
    double total = 0;
    std::uint64_t ts = 0;
    std::string variant;
};
std::optional<std::vector<NarrowWorkBuddyCreditSnap>> read_workbuddy_snaps(
    const std::filesystem::path& path);

// ~/.gemini/google_accounts.json
struct NarrowGoogleAccounts {
    std::optional<std::string> active;
    std::vector<std::string> old;
};
std::optional<NarrowGoogleAccounts> read_google_accounts(const std::filesystem::path& path);

}  // namespace nimbalo::ai_quota
