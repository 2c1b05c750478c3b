#include "token_stats/log_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "common/fs.hpp"

namespace nimbalo::token_stats {
namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;

// The path with every link resolved, or empty.
std::string real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

bool has_jsonl_extension(std::string_view name) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "jsonl";
}

// Local file systems report every change through inotify; network ones do not.
bool watchable(int dir_fd) {
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case 0x2fc12fc1:  // zfs
            return true;
        default:
            return false;
    }
}

struct Node;

struct Entry {
    std::string name;
    bool is_link = false;          // a file reached through a link: its target is not watched
    std::unique_ptr<Node> folder;  // set for folders (links followed)
    struct stat st {};             // for files
};

// A folder or file by its identity on disk.
using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

// What one walk has visited: links may reach a folder or file by many paths (or loop back to a
// folder above), and each is taken once.
struct Visited {
    std::set<FileId> folders, files;
};

struct Node {
    int wd = -1;  // -1: not watched, listed on every walk
    FileId id{};  // the folder's identity when last listed
    bool dirty = true;
    std::vector<Entry> entries;  // folders and ".jsonl" files, in listing order
    std::size_t found = 0;       // files the last walk from here found
};

class Walks {
  public:
    std::mutex mutex;

    std::vector<FoundFile> find(const std::string& folder, unsigned depth, std::uint64_t since_ms) {
        drain();
        std::vector<FoundFile> out;
        if (depth == 0) return out;
        auto& root = roots_[{folder, depth}];
        if (!root) root = std::make_unique<Node>();
        out.reserve(root->found);
        Visited visited;
        const std::string real_root = real_path(folder);
        walk(*root, folder, depth, since_ms, out, visited, real_root);
        root->found = out.size();
        return out;
    }

    void clear() {
        roots_.clear();
        watched_.clear();
        if (fd_ >= 0) close(fd_);  // drops every watch at once
        fd_ = -2;
    }

  private:
    void drain() {
        if (fd_ < 0) return;
        alignas(inotify_event) char buf[16384];
        while (true) {
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) return;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    for (auto& [key, node] : roots_) mark_all(*node);
                    continue;
                }
                auto it = watched_.find(ev->wd);
                if (it == watched_.end()) continue;
                for (Node* node : it->second) {
                    node->dirty = true;
                    if (ev->mask & IN_IGNORED) node->wd = -1;
                }
                if (ev->mask & IN_IGNORED) watched_.erase(it);
            }
        }
    }

    static void mark_all(Node& node) {
        node.dirty = true;
        for (auto& e : node.entries)
            if (e.folder) mark_all(*e.folder);
    }

    void unwatch(Node& node) {
        if (node.wd < 0) return;
        auto it = watched_.find(node.wd);
        if (it != watched_.end()) {
            std::erase(it->second, &node);
            if (it->second.empty()) {
                inotify_rm_watch(fd_, node.wd);
                watched_.erase(it);
            }
        }
        node.wd = -1;
    }

    void forget(Node& node) {
        unwatch(node);
        for (auto& e : node.entries)
            if (e.folder) forget(*e.folder);
    }

    void watch(Node& node, const std::string& path, int dir_fd) {
        if (fd_ == -2) fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || !watchable(dir_fd)) return;
        int wd = inotify_add_watch(fd_, path.c_str(), kWatchMask);
        if (wd < 0) return;
        node.wd = wd;
        watched_[wd].push_back(&node);
    }

    void relist(Node& node, const std::string& path, bool descend, const std::string& real_root) {
        DIR* dir = opendir(path.c_str());
        if (!dir) {
            forget(node);
            node.entries.clear();
            node.dirty = true;
            return;
        }
        const int dir_fd = dirfd(dir);
        if (struct stat self {}; fstat(dir_fd, &self) == 0)
            node.id = {static_cast<std::uint64_t>(self.st_dev), static_cast<std::uint64_t>(self.st_ino)};
        if (node.wd < 0) watch(node, path, dir_fd);  // before listing: no change goes unseen
        std::map<std::string, std::unique_ptr<Node>, std::less<>> old_folders;
        for (auto& e : node.entries)
            if (e.folder) old_folders.emplace(e.name, std::move(e.folder));
        std::vector<Entry> entries;
        while (const dirent* d = readdir(dir)) {
            std::string_view name = d->d_name;
            if (name == "." || name == "..") continue;
            bool is_dir = d->d_type == DT_DIR;
            struct stat st {};
            bool have_stat = false;
            if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
                have_stat = fstatat(dir_fd, d->d_name, &st, 0) == 0;
                is_dir = have_stat && S_ISDIR(st.st_mode);
            }
            Entry e;
            e.name = name;
            if (is_dir) {
                if (!descend) continue;
                if (d->d_type != DT_DIR) {
                    // A link to a folder (or an entry of unknown kind): followed only while it
                    // stays inside the tree.
                    struct stat self {};
                    bool link = d->d_type == DT_LNK ||
                                (fstatat(dir_fd, d->d_name, &self, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISLNK(self.st_mode));
                    std::string child = path;
                    if (child.empty() || child.back() != '/') child += '/';
                    child += name;
                    if (link && (real_root.empty() || !lies_inside(real_path(child), real_root)))
                        continue;
                }
                auto it = old_folders.find(name);
                if (it != old_folders.end()) {
                    e.folder = std::move(it->second);
                    old_folders.erase(it);
                } else {
                    e.folder = std::make_unique<Node>();
                }
            } else {
                if (!has_jsonl_extension(name)) continue;
                e.is_link = d->d_type != DT_REG;
                if (!have_stat && fstatat(dir_fd, d->d_name, &st, 0) != 0) st = {};
                e.st = st;
            }
            entries.push_back(std::move(e));
        }
        closedir(dir);
        for (auto& [name, gone] : old_folders) forget(*gone);
        node.entries = std::move(entries);
        node.dirty = node.wd < 0;
    }

    void walk(Node& node, const std::string& path, unsigned depth, std::uint64_t since_ms,
              std::vector<FoundFile>& out, Visited& visited, const std::string& real_root) {
        if (node.dirty || node.wd < 0) relist(node, path, depth > 1, real_root);
        if (node.id != FileId{} && !visited.folders.insert(node.id).second) return;
        for (auto& e : node.entries) {
            std::string child = path;
            if (child.empty() || child.back() != '/') child += '/';
            child += e.name;
            if (e.folder) {
                walk(*e.folder, child, depth - 1, since_ms, out, visited, real_root);
                continue;
            }
            if (e.is_link && stat(child.c_str(), &e.st) != 0) e.st = {};
            if (mtime_ms(e.st) < since_ms) continue;
            FileId id{static_cast<std::uint64_t>(e.st.st_dev), static_cast<std::uint64_t>(e.st.st_ino)};
            if (e.st.st_ino != 0 && !visited.files.insert(id).second) continue;
            out.push_back(FoundFile{std::move(child), e.st});
        }
    }

    int fd_ = -2;  // -2: not opened yet, -1: inotify unavailable
    std::map<std::pair<std::string, unsigned>, std::unique_ptr<Node>> roots_;
    std::map<int, std::vector<Node*>> watched_;
};

Walks& walks() {
    static Walks* instance = new Walks();  // never destroyed: scans may run during exit
    return *instance;
}

}  // namespace

std::vector<FoundFile> find_log_files(const std::string& folder, unsigned depth,
                                      std::uint64_t since_ms) {
    std::lock_guard lock(walks().mutex);
    return walks().find(folder, depth, since_ms);
}

void clear_log_walks() {
    std::lock_guard lock(walks().mutex);
    walks().clear();
}

}  // namespace nimbalo::token_stats
