#pragma once
// The updater window (label `updater`): opened by the pages through `open_updater_window` and by
// the tray's update entry; an open window is brought forward and told through
// `updater-trigger` whether to check.
#include <expected>
#include <string>

#include "shell/app.hpp"

namespace nimbalo::updater {

shell::WindowDef updater_window(bool auto_check);

// From a task (never the main thread).
std::expected<void, std::string> show_updater_window(shell::App& app, bool auto_check);
// Starts show_updater_window on the async runtime; its failure is dropped.
void updater_window_task(shell::App& app, bool auto_check);
// The tray's update entry: checks at once unless the last check found a release.
void open_updater_from_tray(shell::App& app);

void register_updater_window_commands(shell::App& app);

}  // namespace nimbalo::updater
