#pragma once
// The monitor's page commands and its start at set-up.
#include <memory>

#include "ai_monitor/state.hpp"
#include "shell/app.hpp"

namespace nimbalo::ai_monitor {

// get_ai_statuses, set_ai_monitor_enabled, dismiss_ai_tool, focus_ai_tool; each takes the
// managed AiMonitorState as its `state` parameter.
void register_ai_monitor_commands(shell::App& app);

// Links the monitor to the pages and the shell's blocking pool (where the setup step left
// those links empty) and starts the monitor thread. Set the other links before calling it.
void start_ai_monitor(shell::App& app, std::shared_ptr<AiMonitorState> state);

}  // namespace nimbalo::ai_monitor
