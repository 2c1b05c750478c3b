#include "cursor_theme/change_mark.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace nimbalo::cursor_theme {

namespace fs = std::filesystem;

namespace {

// Locks the open mark; false when `wait` is not set and another process holds it.
bool lock(int fd, bool wait) {
    int got = 0;
    do {
        got = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (got != 0 && errno == EINTR);
    return got == 0;
}

// Whether the locked descriptor is still the file at `path`: its holder may have finished (and
// removed it) between the opening and the lock.
bool still_there(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

ChangeMark ChangeMark::begin(const fs::path& data_dir) {
    const fs::path path = data_dir / kChangeMarkFile;
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        if (lock(fd, true) && still_there(fd, path)) return ChangeMark(path, fd);
        ::close(fd);
    }
}

std::optional<ChangeMark> ChangeMark::take_unfinished(const fs::path& data_dir) {
    const fs::path path = data_dir / kChangeMarkFile;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (!lock(fd, false) || !still_there(fd, path)) {
        ::close(fd);
        return std::nullopt;
    }
    return ChangeMark(path, fd);
}

ChangeMark::ChangeMark(ChangeMark&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ChangeMark::~ChangeMark() {
    if (fd_ >= 0) ::close(fd_);
}

void ChangeMark::finish() {
    if (fd_ < 0) return;
    // Removed while still locked: a process that opened it meanwhile finds it gone once it
    // gets the lock.
    ::unlink(path_.c_str());
    ::close(std::exchange(fd_, -1));
}

}  // namespace nimbalo::cursor_theme
