#pragma once
// Files: atomic writes, stamps, tail reads, walks.
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo {

// Closes a descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    void reset();

  private:
    int fd_;
};

// Whether `path` lies below `folder` (both absolute and without "." or ".." components), compared
// component by component; a folder does not lie inside itself.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// The system's text for an errno value.
std::string errno_text(int err);

// Writes all of `bytes`, again after short or interrupted writes; false (errno set) on failure.
bool write_all(int fd, std::string_view bytes);

// fsync of a folder, so that a rename into it lasts.
std::expected<void, std::string> fsync_dir(const std::filesystem::path& dir);

// Write to a 0600 temporary file in the same folder, fsync, rename over `path`, fsync the folder.
std::expected<void, std::string> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes, unsigned mode = 0600);
// Same, but fails (without touching it) when `path` already exists.
std::expected<void, std::string> atomic_write_new(const std::filesystem::path& path,
                                                  std::string_view bytes, unsigned mode = 0600);

// Identity and change stamp of a file.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
std::uint64_t mtime_ms(const FileStamp& stamp);  // 0 before the epoch
std::uint64_t mtime_ms(const struct stat& st);    // 0 before the epoch

std::expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes = UINT64_MAX);
// The first `max_bytes` bytes (the whole file when smaller).
std::expected<std::string, std::string> read_head(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes);

// Other tools' files: the one size rule of every reader of them. A file larger than
// kMaxToolFileBytes counts as absent: no tool writes a log or a document that long, and reading
// one would cost every scan that meets it. A reader that wants a file's newest bytes reads at most
// its last `tail` bytes (kToolLogTailBytes for a log read for its newest lines); one that wants
// the whole file passes kMaxToolFileBytes. Every reader stops at the size the file had when it
// was opened: a writer that appends faster than the file is read never keeps it reading.
inline constexpr std::uint64_t kMaxToolFileBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kToolLogTailBytes = std::uint64_t{16} << 20;
// Where reading a file of `size` bytes starts under the rule; none when it is not read at all.
std::optional<std::uint64_t> tool_file_start(std::uint64_t size,
                                             std::uint64_t tail = kMaxToolFileBytes);
// Another tool's document read whole: refused (before any byte is read) when larger than
// `max_bytes` or than the rule allows.
std::expected<std::string, std::string> read_tool_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes);
// The last `max_bytes` bytes of another tool's file (the whole file when smaller), under the rule.
std::expected<std::string, std::string> read_tool_tail(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes);

// Reads a file of our own that holds a secret: a link in its place is refused (never followed),
// as is anything but a regular file, and the opened file's mode is tightened to 0600.
std::expected<std::string, std::string> read_private_file(const std::filesystem::path& path,
                                                          std::uint64_t max_bytes);

// Removes the temporary files that an interrupted atomic write of ours left in `dir` and that
// have not changed for `min_age_s` seconds (a newer one may belong to a write under way, of
// another instance too).
void remove_stale_temp_files(const std::filesystem::path& dir, int min_age_s = 10);

// Creates the folder (and parents) with `mode`, and tightens an existing one to it. The last
// level must be a real folder: a link in its place is refused.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir,
                                                    unsigned mode = 0700);

}  // namespace nimbalo
