#pragma once
// A temporary home folder with other tools' logs, written by the tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "token_stats/usage.hpp"

namespace nimbalo::token_stats::testing {

namespace fs = std::filesystem;

constexpr std::uint64_t kDay = 1772323200000;  // 2026-03-01 00:00:00 UTC
constexpr std::uint64_t kHour = 3'600'000;

// RFC 3339 text of an instant, with milliseconds.
inline std::string iso(std::uint64_t ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm t;
    gmtime_r(&seconds, &t);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<unsigned>(ms % 1000));
    return out;
}

class TempHome {
  public:
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "nimbalo-usage-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~TempHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const fs::path& path() const { return root_; }

    fs::path write(const std::string& rel, const std::string& bytes) const {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
        return p;
    }
    void append(const std::string& rel, const std::string& bytes) const {
        std::ofstream(root_ / rel, std::ios::binary | std::ios::app) << bytes;
    }
    void set_mtime_ms(const std::string& rel, std::uint64_t ms) const {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
        utimensat(AT_FDCWD, (root_ / rel).c_str(), times, 0);
    }

  private:
    fs::path root_;
};

// Turn lists come in no particular order.
inline std::vector<TurnUsage> sorted(std::vector<TurnUsage> turns) {
    std::sort(turns.begin(), turns.end(), [](const TurnUsage& a, const TurnUsage& b) {
        return std::tie(a.ts_ms, a.total_tokens, a.output_tokens, a.duration_ms) <
               std::tie(b.ts_ms, b.total_tokens, b.output_tokens, b.duration_ms);
    });
    return turns;
}

struct Figures {
    std::uint64_t input = 0, cache = 0, output = 0, total = 0, turns = 0;
    bool operator==(const Figures&) const = default;
};

inline Figures figures(const ToolUsage& u) {
    return {u.input_tokens, u.cache_tokens, u.output_tokens, u.total_tokens, u.turns};
}

inline std::ostream& operator<<(std::ostream& os, const Figures& f) {
    return os << "{in " << f.input << ", cache " << f.cache << ", out " << f.output << ", total "
              << f.total << ", turns " << f.turns << "}";
}

}  // namespace nimbalo::token_stats::testing

namespace nimbalo::token_stats {

inline std::ostream& operator<<(std::ostream& os, const TurnUsage& t) {
    return os << "{ts " << t.ts_ms << ", total " << t.total_tokens << ", out " << t.output_tokens
              << ", dur " << t.duration_ms << "}";
}

}  // namespace nimbalo::token_stats
