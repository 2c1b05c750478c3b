#include "token_stats/throughput.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nimbalo::token_stats {
namespace {

constexpr std::uint64_t kNow = 1772360460000;  // 10:01:00
constexpr std::uint64_t kSec = 1000, kMin = 60'000;
const AiThroughput kNone{};

struct Case {
    std::string name;
    std::vector<TurnUsage> turns;  // ts, total, output, duration
    AiThroughput want;
};

TEST(Throughput, FiguresOfTheLatestBurst) {
    const Case cases[] = {
        {"three turns over 50 s, the first 8 s long",
         {{kNow - 60 * kSec, 150, 100, 8000},
          {kNow - 40 * kSec, 350, 300, 0},
          {kNow - 10 * kSec, 250, 200, 0}},
         {10.3, 600, 3, kNow - 10 * kSec, true}},
        {"the same turns in another order",
         {{kNow - 10 * kSec, 250, 200, 0},
          {kNow - 60 * kSec, 150, 100, 8000},
          {kNow - 40 * kSec, 350, 300, 0}},
         {10.3, 600, 3, kNow - 10 * kSec, true}},
        {"no turns", {}, kNone},
        {"a single turn without a usable duration",
         {{kNow, 400, 300, 499}},
         {20.0, 300, 1, kNow, true}},
        {"a last turn 180 s old still counts",
         {{kNow - 180 * kSec, 400, 300, 0}},
         {20.0, 300, 1, kNow - 180 * kSec, true}},
        {"a last turn 181 s old does not", {{kNow - 181 * kSec, 400, 300, 0}}, kNone},
        {"turns without tokens are ignored, even with output",
         {{kNow - 30 * kSec, 0, 900, 0}, {kNow, 400, 300, 0}},
         {20.0, 300, 1, kNow, true}},
        {"only tokens do not make a rate", {{kNow, 400, 0, 0}}, kNone},
        {"a turn 30 s ahead counts",
         {{kNow + 30 * kSec, 400, 300, 0}},
         {20.0, 300, 1, kNow + 30 * kSec, true}},
        {"a turn 2 min ahead does not", {{kNow + 2 * kMin, 400, 300, 0}}, kNone},
        {"a turn just older than ten minutes does not",
         {{kNow - 10 * kMin - 1, 400, 300, 0}, {kNow, 10, 10, 0}},
         {0.7, 10, 1, kNow, true}},
        {"a gap of 3 min 1 s splits the burst",
         {{kNow - 3 * kMin - kSec, 400, 300, 0}, {kNow, 20, 15, 0}},
         {1.0, 15, 1, kNow, true}},
        {"a gap of exactly 3 min joins it",
         {{kNow - 3 * kMin, 400, 300, 0}, {kNow, 20, 15, 0}},
         // first-turn duration: the mean gap limited to 25 s
         {1.5, 315, 2, kNow, true}},
        {"a long first turn is limited to 60 s",
         {{kNow, 400, 600, 600'000}},
         {10.0, 600, 1, kNow, true}},
        {"a short usable first turn is at least 2 s",
         {{kNow, 400, 10, 500}},
         {5.0, 10, 1, kNow, true}},
        {"gaps under a second count as a second; mean at least 5 s",
         {{kNow - 100, 10, 7, 0}, {kNow, 10, 7, 0}},
         {2.3, 14, 2, kNow, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(throughput_from_turns(c.turns, kNow), c.want) << c.name;
    }
}

TEST(Throughput, ElevenTurnsAMinuteApartKeepTheLastTen) {
    std::vector<TurnUsage> turns;
    // The first one is exactly ten minutes back, the edge of the window.
    for (std::uint64_t i = 0; i <= 10; ++i) turns.push_back({kNow - (10 - i) * kMin, 100, 60, 0});
    auto figures = throughput_from_turns(turns, kNow);
    EXPECT_EQ(figures.recent_turns, 10u);
    EXPECT_EQ(figures.recent_output, 600u);
    // D = 25 s (mean gap, limited) + 9 gaps of 60 s: 600 tokens in 565 s
    EXPECT_EQ(figures.output_tps, 1.1);
}

}  // namespace
}  // namespace nimbalo::token_stats
