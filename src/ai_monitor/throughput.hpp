#pragma once
// Output speed of the tools whose logs record each model turn (Orca, Codex, Claude Code,
// Antigravity) while they work or wait, from the daily-usage readers' turns.
#include <cstdint>

#include "ai_monitor/places.hpp"
#include "ai_monitor/status.hpp"

namespace nimbalo::ai_monitor {

// Sets `throughput` on the working or waiting entries of those four tools and clears it on
// every other entry.
void add_ai_throughput(const Places& places, std::uint64_t now, AiStatusList& list);

}  // namespace nimbalo::ai_monitor
