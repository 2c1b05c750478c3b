#pragma once
// Shared reading rules of the monitor's readers: change stamps, the bounded log walk, log
// tails, display-text cleaning and the attention hold.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo::ai_monitor {

// Modification time (epoch ms, 0 before the epoch) and size: what readers compare to notice
// that a tool wrote something.
struct Stamp {
    std::uint64_t mtime_ms = 0;
    std::uint64_t size = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st);
// "name.ext" with a non-empty stem.
bool has_extension(std::string_view name, std::string_view ext);

// Links followed; none when the metadata cannot be read.
std::optional<Stamp> file_stamp(const std::filesystem::path& path);
// Newest time and saturating sum of sizes over the paths that have a stamp.
std::optional<Stamp> combined_file_stamp(const std::vector<std::filesystem::path>& paths);
bool path_exists(const std::filesystem::path& path);

// The regular file (symbolic links neither followed nor counted) with extension `ext` and the
// greatest modification time in `root` and its sub-folders down to `max_level` (root = 0).
// Of equal times the first one listed stays.
struct NewestFile {
    std::filesystem::path path;
    Stamp stamp;
};
std::optional<NewestFile> newest_file(const std::filesystem::path& root, int max_level,
                                      std::string_view ext);

// The same answer as newest_file, kept current from the kernel's change notifications
// (inotify) on the tree's folders: a scan where nothing changed lists no folder and reads no
// file's metadata. Without notifications (no instance or watch left) it walks every time.
// It remembers the newest `kept` files only (a tool's log folder holds every session ever
// written); the others are older than all of those, and only when every remembered file is gone
// is the tree walked again. (A remembered file whose time is set back may stand in for an older
// forgotten one until then.)
class NewestFileWatch {
  public:
    static constexpr std::size_t kKeptFiles = 256;

    NewestFileWatch(int max_level, std::string ext, std::size_t kept = kKeptFiles);
    ~NewestFileWatch();
    NewestFileWatch(NewestFileWatch&&) noexcept;
    NewestFileWatch& operator=(NewestFileWatch&&) noexcept;

    std::optional<NewestFile> newest(const std::filesystem::path& root);
    // Files remembered now.
    std::size_t remembered() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The last `max_bytes` bytes of another tool's file (under the size rule of common/fs),
// decoded lossily; empty when it cannot be read.
std::string read_tail_text(const std::filesystem::path& path, std::uint64_t max_bytes);
// The last `max_lines` lines, newest first: split at "\n", a trailing "\r" removed, a final
// line break making no empty last line; blank lines count.
std::vector<std::string_view> newest_lines(std::string_view text, std::size_t max_lines);

// Trimmed; at most `n` characters, the last one "…" when cut.
std::string truncate_with_ellipsis(std::string_view text, std::size_t n);
// Markup, links and list or emphasis marks removed; at most `n` characters.
std::string clean_snippet(std::string_view text, std::size_t n);

bool is_unicode_space(char32_t c);

// Attention holds: waiting for the user, or finished / replied.
inline constexpr std::uint64_t kWaitingHoldMs = 90'000;
inline constexpr std::uint64_t kFinishedHoldMs = 35'000;

// Age of `since` at `now` (0 when `since` lies in the future).
constexpr std::uint64_t age_ms(std::uint64_t now, std::uint64_t since) {
    return now > since ? now - since : 0;
}
// A hold is shown while it is within its limit and began after the last dismissal.
constexpr bool hold_within(std::uint64_t now, std::uint64_t held_at, std::uint64_t limit) {
    return age_ms(now, held_at) <= limit;
}
constexpr bool hold_shown(std::uint64_t now, std::uint64_t held_at, std::uint64_t limit,
                          std::uint64_t dismissed) {
    return hold_within(now, held_at, limit) && held_at > dismissed;
}

}  // namespace nimbalo::ai_monitor
