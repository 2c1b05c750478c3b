#pragma once
// A temporary home folder for monitor tests: files with chosen contents and modification
// times, and a snapshot to prove that reading changed nothing.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "ai_monitor/places.hpp"

namespace nimbalo::ai_monitor::testing {

// A fixed "now" for tables; file times are set relative to it.
inline constexpr std::uint64_t kNow = 1'700'000'000'000;

class TempHome {
  public:
    TempHome() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "nimbalo-home-XXXXXX").string();
        root_ = ::mkdtemp(tmpl.data());
        std::filesystem::create_directories(root_ / "sysroot");
    }
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(std::string_view rel) const { return root_ / rel; }

    // Places rooted here, with system folders below "sysroot".
    Places places() const {
        Places p;
        p.home = root_;
        p.config_home = root_ / ".config";
        p.data_home = root_ / ".local/share";
        p.system_root = root_ / "sysroot";
        return p;
    }

    void mkdir(std::string_view rel, std::uint64_t mtime_ms = 0) const {
        std::filesystem::create_directories(root_ / rel);
        if (mtime_ms) set_mtime(rel, mtime_ms);
    }
    void write(std::string_view rel, std::string_view content, std::uint64_t mtime_ms) const {
        auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
        set_mtime(rel, mtime_ms);
    }
    void append(std::string_view rel, std::string_view content, std::uint64_t mtime_ms) const {
        std::ofstream(root_ / rel, std::ios::binary | std::ios::app) << content;
        set_mtime(rel, mtime_ms);
    }
    void set_mtime(std::string_view rel, std::uint64_t mtime_ms) const {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(mtime_ms / 1000);
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(mtime_ms % 1000) * 1'000'000;
        ::utimensat(AT_FDCWD, (root_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    // Every entry below the home folder with its size and modification time.
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> snapshot() const {
        std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(root_)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            std::uintmax_t size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
            out[e.path().string()] = {size,
                                      st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
        }
        return out;
    }

  private:
    std::filesystem::path root_;
};

}  // namespace nimbalo::ai_monitor::testing

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ai_monitor/reader.hpp"

namespace nimbalo::ai_monitor::testing {

// One scan of a reader table: change the files, read at `now`, expect the entry.
struct Step {
    std::function<void(const TempHome&)> change;  // may be empty
    std::uint64_t now;
    bool first_scan;
    std::string state;
    std::string detail;
    std::optional<std::uint64_t> updated_at = std::nullopt;  // unchecked when none
    std::uint64_t dismissed = 0;
};

// Runs the steps against one memory and checks that reading never touches the files.
template <class Memory, class Read>
void run_reader_steps(const std::string& name, const std::vector<Step>& steps, Read read) {
    TempHome home;
    Memory memory;
    const Places places = home.places();
    const std::map<std::string, std::string> last_states;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.change) step.change(home);
        auto before = home.snapshot();
        AiStatus s = read(
            ReaderInput{places, step.now, step.dismissed, step.first_scan, last_states}, memory);
        SCOPED_TRACE(name + ", scan " + std::to_string(i + 1));
        EXPECT_EQ(home.snapshot(), before) << "the reader changed the tool's files";
        EXPECT_EQ(s.state, step.state);
        EXPECT_EQ(s.detail, step.detail);
        if (step.updated_at) {
            EXPECT_EQ(s.updated_at, *step.updated_at);
        }
        EXPECT_FALSE(s.throughput);
    }
}

}  // namespace nimbalo::ai_monitor::testing
