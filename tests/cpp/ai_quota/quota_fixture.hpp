#pragma once
// A temporary home folder for the quota store, with XDG_CONFIG_HOME unset so that the store
// lives in <home>/.config/nimbalo.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ai_quota/records.hpp"
#include "ai_quota/store.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::ai_quota::testing {

class QuotaHome {
  public:
    QuotaHome() : xdg_("XDG_CONFIG_HOME", nullptr) {}
    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path store_path() const { return quota_store_path(dir_.path()); }
    void write_store(const std::string& text) const {
        std::filesystem::create_directories(store_path().parent_path());
        std::ofstream(store_path(), std::ios::binary) << text;
    }
    std::string read_store() const {
        std::ifstream in(store_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    nimbalo::testing::ScopedEnv xdg_;
    nimbalo::testing::TempDir dir_;
};

// Holds the store's lock as another process would, so that a refresh waits until the test lets
// it go on.
class HeldStoreLock {
  public:
    explicit HeldStoreLock(const std::filesystem::path& home) {
        auto path = quota_store_path(home).replace_extension("lock");
        std::filesystem::create_directories(path.parent_path());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &st) == 0)
            inode_ = std::to_string(st.st_ino);
    }
    ~HeldStoreLock() { release(); }
    HeldStoreLock(const HeldStoreLock&) = delete;
    HeldStoreLock& operator=(const HeldStoreLock&) = delete;

    bool held() const { return fd_ >= 0 && !inode_.empty(); }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The requests for the lock that wait for it (from /proc/locks).
    int waiters() const {
        std::ifstream locks("/proc/locks");
        std::string line;
        int n = 0;
        while (std::getline(locks, line)) {
            std::istringstream words(line);
            std::string word;
            bool blocked = false;
            while (words >> word) {
                if (word == "->") blocked = true;
                // major:minor:inode
                auto last = word.rfind(':');
                if (blocked && word.find(':') != last && word.substr(last + 1) == inode_) ++n;
            }
        }
        return n;
    }

    // Waits (generously: a loaded machine) until at least `n` requests wait.
    bool wait_for_waiters(int n) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waiters() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

  private:
    int fd_ = -1;
    std::string inode_;
};

inline QuotaItem item(std::string id, double pct = 50, bool known = true) {
    QuotaItem it;
    it.id = std::move(id);
    it.name = it.id;
    it.remaining_pct = pct;
    it.quota_known = known;
    return it;
}

}  // namespace nimbalo::ai_quota::testing
