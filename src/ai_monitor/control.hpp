#pragma once
// What the pages and the tray do with the monitor: switch it, dismiss a tool's attention,
// bring a tool to the front.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_monitor/state.hpp"

namespace nimbalo::ai_monitor {

// A copy of the published list.
AiStatusList current_ai_statuses(AiMonitorState& state);

// `disabled_tools` replaces the set (blank entries dropped, the rest kept as given); none
// leaves it. On: switched-off tools turn idle at once and a scan follows. Off: the default
// list is published and no scan runs until it is switched on again.
void set_ai_monitor_enabled(AiMonitorState& state, bool enabled,
                            const std::optional<std::vector<std::string>>& disabled_tools);

// Records the dismissal, clears the tool's hold, turns its attention entry idle, removes an
// agent's progress entry of that id and publishes. Waits for a running scan.
void dismiss_ai_tool_attention(AiMonitorState& state, const std::string& id);

// The applications tried, in order, to bring a tool to the front.
std::vector<std::string> ai_tool_app_names(std::string_view id);

// Dismisses, then brings the tool's application to the front. Blocking: waits for a running
// scan and for the application start.
void focus_ai_tool_now(AiMonitorState& state, const std::string& id);
// The same, handed to a background job; returns at once (safe on the main thread).
void focus_ai_tool_app(const std::shared_ptr<AiMonitorState>& state, const std::string& id);

}  // namespace nimbalo::ai_monitor
