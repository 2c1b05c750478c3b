#pragma once
// The incremental per-file memory behind the usage readers. Each log file is read once; later
// scans reuse what was read while the file keeps its identity and only grows, and parse only the
// appended bytes. What is kept per file is one compact record per counting line. A file that the
// size rule for other tools' files (common/fs) leaves out counts nothing and is never opened.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbalo::token_stats {

enum class LogKind { ClaudeCode, Codex, Transcript };

// One line that counts (it passed the reader's filters and has a non-zero total).
struct LineRecord {
    std::uint64_t ts = 0;
    std::uint64_t input = 0, cache = 0, output = 0, total = 0;
    std::uint64_t thinking = 0;    // Claude Code
    std::uint32_t key_offset = 0;  // turn key in the file's key text (Claude Code, Codex records)
    std::uint32_t key_length = 0;
    bool event = false;  // Codex token_count line
};

struct FileStampKey {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStampKey&) const = default;
};
FileStampKey stamp_of(const struct stat& st);

// What one file contributes, valid for the bytes up to `stamp.size`.
struct FileRecords {
    FileStampKey stamp;
    std::uint64_t floor = 0;      // records are kept for lines stamped at or after this
    std::uint64_t committed = 0;  // offset just after the last complete line read
    std::uint64_t lines = 0;      // complete lines read
    bool stopped = false;         // a line that is not UTF-8: nothing after it counts
    bool reread = false;          // a read failed: read the whole file again next time
    bool in_long_line = false;    // `committed` is inside a line too long to read; skip to its end
    std::string head, edge;       // bytes at the start and just before `committed`
    std::vector<LineRecord> records;
    std::string keys;
    std::optional<LineRecord> tail;  // a last line without its line feed (may still grow)
    std::string tail_key;
    std::chrono::steady_clock::time_point used;

    std::string_view key(const LineRecord& r) const {
        return std::string_view(keys).substr(r.key_offset, r.key_length);
    }
    std::string_view tail_key_view() const { return tail_key; }
};

// A file found by a walk, with its metadata (links followed).
struct FoundFile {
    std::string path;
    struct stat st;
};

// Per-reader memory of files. Not thread safe: the caller holds `mutex` for a whole scan.
class LogCache {
  public:
    explicit LogCache(LogKind kind) : kind_(kind) {}

    std::mutex mutex;

    // Brings the records of every file up to date for a scan from `since_ms` and returns them in
    // the order of `files`.
    std::vector<const FileRecords*> update(const std::vector<FoundFile>& files,
                                           std::uint64_t since_ms);
    // Forgets files that no scan has asked for in a while.
    void evict_idle();
    void clear() {
        files_.clear();
        ++generation_;
    }
    // Changes whenever any remembered file's records change.
    std::uint64_t generation() const { return generation_; }

  private:
    LogKind kind_;
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, std::unique_ptr<FileRecords>> files_;
};

}  // namespace nimbalo::token_stats
