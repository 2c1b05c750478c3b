#include "common/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace nimbalo {

std::string errno_text(int err) {
    return std::strerror(err);
}

namespace {

namespace fs = std::filesystem;

// A NUL byte would silently cut the path short at the system call.
bool has_nul(const fs::path& path) {
    return path.native().find('\0') != std::string::npos;
}

std::string failure(std::string_view what, const fs::path& path, int err) {
    return std::string(what) + " " + path.string() + ": " + errno_text(err);
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes, const fs::path& path) {
    if (!nimbalo::write_all(fd, bytes))
        return std::unexpected(failure("cannot write", path, errno));
    return {};
}

fs::path folder_of(const fs::path& path) {
    fs::path dir = path.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// A temporary file beside `path` holding `bytes`, synced to disk. Removed again unless released.
class TempFile {
  public:
    ~TempFile() {
        if (!name_.empty()) ::unlink(name_.c_str());
    }
    std::expected<void, std::string> create(const fs::path& path, std::string_view bytes,
                                            unsigned mode) {
        if (path.filename().empty() || path.filename() == "." || path.filename() == ".." ||
            has_nul(path))
            return std::unexpected("not a file path: " + path.string());
        std::string pattern =
            (folder_of(path) / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
        Fd fd(::mkostemp(pattern.data(), O_CLOEXEC));
        if (fd.get() < 0)
            return std::unexpected(
                failure("cannot create a temporary file in", folder_of(path), errno));
        name_ = pattern;
        if ((mode & 07777) != 0600 && ::fchmod(fd.get(), mode & 07777) != 0)
            return std::unexpected(failure("cannot set the mode of", name_, errno));
        if (auto w = write_all(fd.get(), bytes, name_); !w) return w;
        if (::fsync(fd.get()) != 0) return std::unexpected(failure("cannot sync", name_, errno));
        fd.reset();
        return {};
    }
    const std::string& name() const { return name_; }
    void release() { name_.clear(); }

  private:
    std::string name_;
};

}  // namespace

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;  // the empty last component of a trailing "/"
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return p != path.end();
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Fd::~Fd() {
    reset();
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<void, std::string> fsync_dir(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(failure("cannot open folder", dir, errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(failure("cannot sync folder", dir, errno));
    return {};
}

std::expected<void, std::string> atomic_write(const fs::path& path, std::string_view bytes,
                                              unsigned mode) {
    TempFile tmp;
    if (auto created = tmp.create(path, bytes, mode); !created) return created;
    if (::rename(tmp.name().c_str(), path.c_str()) != 0)
        return std::unexpected(failure("cannot replace", path, errno));
    tmp.release();
    return fsync_dir(folder_of(path));
}

std::expected<void, std::string> atomic_write_new(const fs::path& path, std::string_view bytes,
                                                  unsigned mode) {
    TempFile tmp;
    if (auto created = tmp.create(path, bytes, mode); !created) return created;
    if (::renameat2(AT_FDCWD, tmp.name().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        tmp.release();
    } else {
        int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return std::unexpected(failure("cannot create", path, err));
        // The file system cannot rename without replacing: a hard link fails on an existing
        // name just the same; the temporary name is removed by TempFile.
        if (::link(tmp.name().c_str(), path.c_str()) != 0)
            return std::unexpected(failure("cannot create", path, errno));
    }
    return fsync_dir(folder_of(path));
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    if (has_nul(path)) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    stamp.mtime_ns =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return stamp;
}

std::uint64_t mtime_ms(const FileStamp& stamp) {
    return stamp.mtime_ns > 0 ? static_cast<std::uint64_t>(stamp.mtime_ns / 1'000'000) : 0;
}

std::uint64_t mtime_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

namespace {

// Opens a regular file for reading; FIFOs and devices are refused so that a read never blocks.
std::expected<int, std::string> open_regular(const fs::path& path, struct stat& st) {
    if (has_nul(path)) return std::unexpected(failure("cannot open", path, EINVAL));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(failure("cannot open", path, errno));
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(failure("cannot read", path, err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected("not a regular file: " + path.string());
    }
    return fd;
}

// Reads from `offset` until end of file or `limit` bytes, never past them.
std::expected<std::string, std::string> read_range(int fd, const fs::path& path, off_t offset,
                                                   std::uint64_t limit, std::uint64_t size_hint) {
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min(size_hint, limit)));
    char buf[65536];
    while (out.size() < limit) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - out.size()));
        ssize_t n = ::pread(fd, buf, want, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(failure("cannot read", path, errno));
        }
        if (n == 0) break;
        offset += n;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Whether the file holds anything at `offset` (it grew while it was read).
bool more_at(int fd, off_t offset) {
    char byte;
    ssize_t n;
    while ((n = ::pread(fd, &byte, 1, offset)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

std::string too_large(const fs::path& path, std::uint64_t max_bytes) {
    return path.string() + " is larger than " + std::to_string(max_bytes) + " bytes";
}

// Our own file read whole: refused when it is, or grows while it is read, past `max_bytes`.
std::expected<std::string, std::string> read_whole(int fd, const fs::path& path,
                                                   const struct stat& st, std::uint64_t max_bytes) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > max_bytes) return std::unexpected(too_large(path, max_bytes));
    auto bytes = read_range(fd, path, 0, max_bytes, size);
    if (bytes && bytes->size() == max_bytes && more_at(fd, static_cast<off_t>(max_bytes)))
        return std::unexpected(too_large(path, max_bytes));
    return bytes;
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
    struct stat st {};
    auto fd = open_regular(path, st);
    if (!fd) return std::unexpected(fd.error());
    Fd guard(*fd);
    return read_whole(*fd, path, st, max_bytes);
}

std::expected<std::string, std::string> read_head(const fs::path& path, std::uint64_t max_bytes) {
    struct stat st {};
    auto fd = open_regular(path, st);
    if (!fd) return std::unexpected(fd.error());
    Fd guard(*fd);
    return read_range(*fd, path, 0, max_bytes, static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::uint64_t> tool_file_start(std::uint64_t size, std::uint64_t tail) {
    if (size > kMaxToolFileBytes) return std::nullopt;
    return size > tail ? size - tail : 0;
}

std::expected<std::string, std::string> read_tool_file(const fs::path& path,
                                                       std::uint64_t max_bytes) {
    struct stat st {};
    auto fd = open_regular(path, st);
    if (!fd) return std::unexpected(fd.error());
    Fd guard(*fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    max_bytes = std::min(max_bytes, kMaxToolFileBytes);
    if (size > max_bytes) return std::unexpected(too_large(path, max_bytes));
    // What the tool writes after the file was opened is left for the next reading.
    return read_range(*fd, path, 0, size, size);
}

std::expected<std::string, std::string> read_tool_tail(const fs::path& path,
                                                       std::uint64_t max_bytes) {
    struct stat st {};
    auto fd = open_regular(path, st);
    if (!fd) return std::unexpected(fd.error());
    Fd guard(*fd);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto start = tool_file_start(size, max_bytes);
    if (!start) return std::unexpected(too_large(path, kMaxToolFileBytes));
    return read_range(*fd, path, static_cast<off_t>(*start), size - *start, size - *start);
}

std::expected<std::string, std::string> read_private_file(const fs::path& path,
                                                          std::uint64_t max_bytes) {
    if (has_nul(path)) return std::unexpected(failure("cannot open", path, EINVAL));
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ELOOP) return std::unexpected("refusing a link in place of " + path.string());
        return std::unexpected(failure("cannot open", path, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure("cannot read", path, errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected("not a regular file: " + path.string());
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
        return std::unexpected(failure("cannot set the mode of", path, errno));
    return read_whole(fd.get(), path, st, max_bytes);
}

void remove_stale_temp_files(const fs::path& dir, int min_age_s) {
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dfd.get() < 0) return;
    int listing = ::dup(dfd.get());
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        // TempFile names: "." + the target's name + ".tmp-" + six random characters.
        auto mark = name.rfind(".tmp-");
        if (!name.starts_with('.') || mark == std::string_view::npos || name.size() != mark + 5 + 6)
            continue;
        struct stat st {};
        if (::fstatat(dfd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (now.tv_sec - st.st_mtim.tv_sec < min_age_s) continue;
        stale.emplace_back(name);
    }
    ::closedir(d);
    for (const auto& name : stale) ::unlinkat(dfd.get(), name.c_str(), 0);
}

std::expected<void, std::string> ensure_private_dir(const fs::path& dir, unsigned mode) {
    if (dir.empty() || has_nul(dir)) return std::unexpected("not a folder path: " + dir.string());
    mode &= 07777;
    // Create each missing level with `mode`; the umask may narrow it, the chmod below fixes the
    // last level.
    fs::path current;
    for (const fs::path& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST)
            return std::unexpected(failure("cannot create folder", current, errno));
    }
    // The mode is read and set on the opened folder, so a link swapped in is never followed.
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return std::unexpected("not a folder: " + dir.string());
        return std::unexpected(failure("cannot open folder", dir, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(failure("cannot read", dir, errno));
    if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0)
        return std::unexpected(failure("cannot set the mode of", dir, errno));
    return {};
}

}  // namespace nimbalo
