#include "token_stats/throughput.hpp"

#include <algorithm>
#include <cmath>

namespace nimbalo::token_stats {
namespace {

constexpr std::uint64_t kFutureToleranceMs = 60'000;
constexpr std::uint64_t kBurstGapMs = 180'000;
constexpr std::size_t kBurstTurns = 10;
constexpr std::uint64_t kBurstAgeMs = 180'000;
constexpr std::uint64_t kMinGapMs = 1'000;
constexpr std::uint64_t kMinDurationMs = 2'000;
constexpr std::uint64_t kUsableDurationMs = 500;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

AiThroughput throughput_from_turns(std::vector<TurnUsage> turns, std::uint64_t now_ms) {
    const std::uint64_t since = sat_sub(now_ms, kThroughputLookBackMs);
    const std::uint64_t until = sat_add(now_ms, kFutureToleranceMs);
    std::erase_if(turns, [&](const TurnUsage& t) {
        return t.ts_ms < since || t.ts_ms > until || t.total_tokens == 0;
    });
    if (turns.empty()) return AiThroughput{};
    std::stable_sort(turns.begin(), turns.end(),
                     [](const TurnUsage& a, const TurnUsage& b) { return a.ts_ms < b.ts_ms; });

    std::size_t first = turns.size() - 1;
    while (first > 0 && turns.size() - first < kBurstTurns &&
           turns[first].ts_ms - turns[first - 1].ts_ms <= kBurstGapMs)
        --first;
    const std::size_t n = turns.size() - first;
    const std::uint64_t last = turns.back().ts_ms;
    if (sat_sub(now_ms, last) > kBurstAgeMs) return AiThroughput{};
    std::uint64_t output = 0;
    for (std::size_t i = first; i < turns.size(); ++i)
        output = sat_add(output, turns[i].output_tokens);
    if (output == 0) return AiThroughput{};

    std::uint64_t gaps = 0;
    for (std::size_t i = first + 1; i < turns.size(); ++i)
        gaps = sat_add(gaps, std::max(turns[i].ts_ms - turns[i - 1].ts_ms, kMinGapMs));
    std::uint64_t first_duration;
    if (turns[first].duration_ms >= kUsableDurationMs) {
        first_duration = std::clamp<std::uint64_t>(turns[first].duration_ms, 2'000, 60'000);
    } else if (n == 1) {
        first_duration = 15'000;
    } else {
        first_duration = std::clamp<std::uint64_t>(gaps / (n - 1), 5'000, 25'000);
    }
    const std::uint64_t duration = sat_add(first_duration, gaps);
    const double rate = static_cast<double>(output) * 1000.0 /
                        static_cast<double>(std::max(duration, kMinDurationMs));
    const double tps = std::isnormal(rate) && rate > 0 ? std::round(rate * 10.0) / 10.0 : 0.0;
    return AiThroughput{tps, output, n, last, true};
}

}  // namespace nimbalo::token_stats
