#include "updater/stage.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/fs.hpp"
#include "common/program_file.hpp"

namespace nimbalo::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".nimbalo-update-";

// The folder open without following a link in its place, locked for this process; -1 when it is
// not a folder of ours or another installation holds it.
int lock_folder(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::expected<Stage, std::string> Stage::create(const fs::path& folder) {
    std::string pattern = (folder / (std::string(kPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text(errno));
    int fd = lock_folder(pattern);
    if (fd < 0) {
        std::string error = errno_text(errno);
        std::error_code ec;
        fs::remove_all(pattern, ec);
        return std::unexpected(error);
    }
    return Stage(fs::path(pattern), fd);
}

Stage::Stage(Stage&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
    other.path_.clear();
}

Stage::~Stage() {
    if (fd_ < 0) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // still locked: a start meanwhile leaves it alone
    ::close(fd_);
}

fs::path temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
}

void remove_stale_stages(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!path.filename().string().starts_with(kPrefix)) continue;
        int fd = lock_folder(path);
        if (fd < 0) continue;
        std::error_code removed;
        fs::remove_all(path, removed);
        ::close(fd);
    }
}

void remove_stale_update_stages() {
    if (auto program = program_file()) remove_stale_stages(program->path.parent_path());
    remove_stale_stages(temp_folder());
}

}  // namespace nimbalo::updater
