#pragma once
// Output speed of an agent's latest burst of turns, for the AI monitor.
#include <cstdint>
#include <vector>

#include "token_stats/usage.hpp"

namespace nimbalo::token_stats {

struct AiThroughput {
    double output_tps = 0;  // output tokens per second, one decimal
    std::uint64_t recent_output = 0;
    std::uint64_t recent_turns = 0;
    std::uint64_t last_turn_ms = 0;
    bool supported = true;
    bool operator==(const AiThroughput&) const = default;
};

// How far back the readers are asked for turns.
inline constexpr std::uint64_t kThroughputLookBackMs = 600'000;

// The figures of the latest burst among `turns` (any order) as of `now_ms`; the zero record
// (still supported) when there is no recent burst.
AiThroughput throughput_from_turns(std::vector<TurnUsage> turns, std::uint64_t now_ms);

}  // namespace nimbalo::token_stats
