#pragma once
// One scan of all tools: the ten readers, the custom status file, switched-off tools forced
// idle, throughput figures.
#include <cstdint>
#include <string_view>

#include "ai_monitor/places.hpp"
#include "ai_monitor/state.hpp"
#include "ai_monitor/status.hpp"

namespace nimbalo::ai_monitor {

// The entry of a switched-off tool: idle, with its presence test.
AiStatus installed_idle_ai_status(const Places& places, std::string_view id, std::string_view name);

// Reads HOME; without it the default list, with nothing read or remembered.
AiStatusList scan_ai_tools(AiMonitorState& state);
AiStatusList scan_ai_tools(AiMonitorState& state, std::uint64_t now);

}  // namespace nimbalo::ai_monitor
