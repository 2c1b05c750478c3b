#pragma once
// The incremental per-file memory behind the usage readers. Each log file is read once; later
// scans reuse what was read while the file keeps its identity and only grows, and parse only the
// appended bytes. What is kept per file is one packed record of 32 bytes per counting line
// (line_list), for the lines of the 25 to 26 hours before the latest instant asked for: a day of
// one counted line a second keeps about 3 MB, ten a second about 30 MB, whatever the logs'
// size. Nothing else grows with the lines: no text per line, no turn map between scans. A file
// that the size rule for other tools' files (common/fs) leaves out counts nothing and is never
// opened.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "token_stats/line_list.hpp"

namespace nimbalo::token_stats {

enum class LogKind { ClaudeCode, Codex, Transcript };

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
    LineList records;
    std::optional<LineRecord> tail;  // a last line without its line feed (may still grow)
    std::chrono::steady_clock::time_point used;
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
    // Files remembered, lines kept and the bytes that hold them.
    struct Kept {
        std::size_t files = 0, lines = 0, bytes = 0;
    };
    Kept kept() const;

  private:
    LogKind kind_;
    std::uint64_t generation_ = 0;
    std::unordered_map<std::string, std::unique_ptr<FileRecords>> files_;
};

}  // namespace nimbalo::token_stats
