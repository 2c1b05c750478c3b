#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "ai_monitor/reading.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW;

}  // namespace

struct NewestFileWatch::Impl {
    struct Folder {
        std::string path;
        int level;
    };
    struct File {
        Stamp stamp;
        std::uint64_t order;  // listing order: of equal times the first listed wins
    };

    int max_level;
    std::string ext;
    std::size_t kept;
    bool forgot = false;  // older files were left out of `files`
    int fd = -1;
    bool walk_always = false;  // notifications unavailable
    std::filesystem::path root;
    std::pair<dev_t, ino_t> root_id{};  // the folder the root named when watched
    std::unordered_map<int, Folder> folders;  // by watch
    std::map<std::string, File> files;
    std::uint64_t next_order = 0;

    ~Impl() { reset(); }

    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        folders.clear();
        files.clear();
        forgot = false;
    }

    // Forgets all but the newest `kept` files: every forgotten file is then older than (or as
    // old as) every remembered one, and stays so until a change notification brings it back.
    void keep_newest() {
        if (files.size() <= kept) return;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> times;  // mtime, order
        times.reserve(files.size());
        for (const auto& [path, file] : files) times.emplace_back(file.stamp.mtime_ms, file.order);
        // The cut: the kept-th newest (of equal times the first listed is newer).
        auto newer = [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        };
        std::nth_element(times.begin(), times.begin() + (kept - 1), times.end(), newer);
        const auto cut = times[kept - 1];
        std::erase_if(files, [&](const auto& entry) {
            return newer(cut, std::make_pair(entry.second.stamp.mtime_ms, entry.second.order));
        });
        forgot = true;
    }

    // Watches the folder, then lists it (so nothing changed in between is missed). The root may
    // be a link (dotfile managers link these folders); links below it are never followed, so no
    // link can lead the walk round in a loop.
    bool add_folder(const std::string& path, int level) {
        bool follow = level == 0;
        int wd = inotify_add_watch(fd, path.c_str(), follow ? kWatchMask & ~IN_DONT_FOLLOW : kWatchMask);
        if (wd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP;
        folders[wd] = Folder{path, level};
        int dfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        if (dfd < 0) return true;
        DIR* d = fdopendir(dfd);
        if (!d) {
            ::close(dfd);
            return true;
        }
        bool ok = true;
        while (dirent* e = readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string child = path + "/" + std::string(name);
            if (S_ISDIR(st.st_mode)) {
                if (level < max_level && !add_folder(child, level + 1)) ok = false;
            } else if (S_ISREG(st.st_mode) && has_extension(name, ext)) {
                files[child] = File{stamp_of(st), next_order++};
            }
        }
        closedir(d);
        return ok;
    }

    bool rebuild() {
        reset();
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) return false;
        if (!add_folder(root.string(), 0)) return false;
        keep_newest();
        return true;
    }

    void forget_folder(const std::string& path) {
        const std::string prefix = path + "/";
        for (auto it = files.lower_bound(prefix);
             it != files.end() && it->first.starts_with(prefix);)
            it = files.erase(it);
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->second.path == path || it->second.path.starts_with(prefix)) {
                inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void restat(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            files.erase(path);
            return;
        }
        auto [it, added] = files.try_emplace(path, File{stamp_of(st), next_order});
        if (added)
            ++next_order;
        else
            it->second.stamp = stamp_of(st);
    }

    // Applies the queued notifications; false when the tree must be walked again.
    bool drain() {
        if (!apply_notifications()) return false;
        keep_newest();
        // Every remembered file is gone: the forgotten ones may hold the newest now.
        return !(forgot && files.empty());
    }

    bool apply_notifications() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == EAGAIN;
            if (n == 0) return true;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + ev->len;
                if (ev->mask & IN_Q_OVERFLOW) return false;
                auto folder = folders.find(ev->wd);
                if (folder == folders.end()) continue;
                if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    if (folder->second.level == 0) return false;
                    continue;
                }
                if (ev->len == 0) continue;
                std::string_view name = ev->name;
                const Folder parent = folder->second;
                std::string child = parent.path + "/" + std::string(name);
                if (ev->mask & IN_ISDIR) {
                    if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) forget_folder(child);
                    if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && parent.level < max_level) {
                        forget_folder(child);
                        if (!add_folder(child, parent.level + 1)) return false;
                    }
                } else if (has_extension(name, ext)) {
                    if (ev->mask & (IN_DELETE | IN_MOVED_FROM))
                        files.erase(child);
                    else
                        restat(child);
                }
            }
        }
    }

    std::optional<NewestFile> best() const {
        const std::pair<const std::string, File>* winner = nullptr;
        for (const auto& entry : files) {
            if (!winner || entry.second.stamp.mtime_ms > winner->second.stamp.mtime_ms ||
                (entry.second.stamp.mtime_ms == winner->second.stamp.mtime_ms &&
                 entry.second.order < winner->second.order))
                winner = &entry;
        }
        if (!winner) return std::nullopt;
        return NewestFile{winner->first, winner->second.stamp};
    }
};

NewestFileWatch::NewestFileWatch(int max_level, std::string ext, std::size_t kept)
    : impl_(std::make_unique<Impl>()) {
    impl_->max_level = max_level;
    impl_->ext = std::move(ext);
    impl_->kept = std::max<std::size_t>(kept, 1);
}
NewestFileWatch::~NewestFileWatch() = default;
NewestFileWatch::NewestFileWatch(NewestFileWatch&&) noexcept = default;
NewestFileWatch& NewestFileWatch::operator=(NewestFileWatch&&) noexcept = default;

std::size_t NewestFileWatch::remembered() const {
    return impl_->files.size();
}

std::optional<NewestFile> NewestFileWatch::newest(const std::filesystem::path& root) {
    Impl& w = *impl_;
    if (w.walk_always) return newest_file(root, w.max_level, w.ext);
    // The root is looked up on every call: a linked root may be pointed at another folder.
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        w.reset();
        return std::nullopt;
    }
    std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (root != w.root || id != w.root_id || w.fd < 0 || !w.drain()) {
        w.root = root;
        w.root_id = id;
        if (!w.rebuild()) {
            w.reset();
            w.walk_always = true;
            return newest_file(root, w.max_level, w.ext);
        }
    }
    return w.best();
}

}  // namespace nimbalo::ai_monitor
