#pragma once
// Backing off from a reading of another tool's file that failed.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace nimbalo {

// Where a source's reading last failed. An unchanged source is not read again at every call: a
// database that cannot be queried (a view that never ends, a lock held for long) would cost its
// whole query budget or busy timeout each time. Once its stamp moves on it is read at once;
// unchanged, it is tried again after 30 s, then after twice as long each time up to 10 minutes.
// `Stamp` is whatever the caller compares to notice that the source changed.
template <class Stamp>
struct FailedReading {
    std::filesystem::path path;
    std::optional<Stamp> stamp;
    std::uint64_t wait_ms = 0;
    std::uint64_t retry_at = 0;

    // True while the reading of (`p`, `s`) is not to be tried again at `now` (epoch ms).
    bool holds(const std::filesystem::path& p, const Stamp& s, std::uint64_t now) const {
        return stamp == s && path == p && now < retry_at;
    }
    void remember(const std::filesystem::path& p, const Stamp& s, std::uint64_t now) {
        constexpr std::uint64_t kFirstWaitMs = 30'000, kLongestWaitMs = 600'000;
        wait_ms = stamp == s && path == p ? std::min(wait_ms * 2, kLongestWaitMs) : kFirstWaitMs;
        path = p;
        stamp = s;
        retry_at = now + wait_ms;
    }
};

}  // namespace nimbalo
