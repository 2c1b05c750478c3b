#pragma once
// The monitor thread and publishing: pages get `ai-status` on any change, the bridge and the
// tray only when something they show changed.
#include <chrono>
#include <memory>

#include "ai_monitor/state.hpp"
#include "ai_monitor/status.hpp"

namespace nimbalo::ai_monitor {

inline constexpr std::chrono::milliseconds kWorkingInterval{2500};
inline constexpr std::chrono::milliseconds kIdleInterval{5000};

// Tray texts: marker, name and detail per built-in tool; counts of attention and working.
std::string tray_row_text(const AiStatus& status);
// A row as privacy mode shows it: the task's own detail gives way to the words the pet's pills
// show then ("待处理" for attention, "运行中…" while working); an idle tool reads as without one.
std::string private_tray_row_text(const AiStatus& status);
TrayAiTexts tray_ai_texts(const AiStatusList& list);

// Bridge, then tray.
void publish_ai_statuses(AiMonitorState& state, const AiStatusList& list);
void emit_ai_status_event(AiMonitorState& state, const AiStatusList& list);
// Publishes the list stored now (so whatever is published last is the newest list): to the
// bridge and tray when `visible`, then to the pages.
void publish_stored_statuses(AiMonitorState& state, bool visible);

// One pass of the loop: scan, compare with the stored list, store and publish. A result that
// arrives after monitoring was switched off is dropped. Returns the pause before the next pass.
std::chrono::milliseconds run_monitor_pass(AiMonitorState& state);
// Waits until woken or `pause` has passed; clears the wake flag.
void sleep_until_woken(AiMonitorState& state, std::chrono::milliseconds pause);
// Waits while monitoring is switched off and nobody wakes the thread.
void wait_while_disabled(AiMonitorState& state);
// Sets the wake flag and wakes the monitor thread.
void wake_monitor(AiMonitorState& state);

// The monitor thread's body; never returns.
[[noreturn]] void ai_monitor_loop(std::shared_ptr<AiMonitorState> state);

}  // namespace nimbalo::ai_monitor
