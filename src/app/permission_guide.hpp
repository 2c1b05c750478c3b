#pragma once
// The permission guide card (window "perm-guide") and the small system helpers around it:
// the permission check, showing the program in the file manager, relaunching, revealing a path.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::app {

// What the guide's commands reach outside the shell; tests put fakes here.
struct GuideLinks {
    std::function<void()> ensure_input_tap;
    std::function<bool()> input_permission_granted;
    // Starts a program without waiting for it (argument vector).
    std::function<std::expected<void, std::string>(const std::vector<std::string>&)> spawn;
    // The file the running program was started from (program_file).
    std::function<std::optional<std::string>()> own_program;
    std::function<void(shell::App&)> request_exit;
};

// The live input threads, the process runner, the running executable and the orderly exit.
GuideLinks system_guide_links();

// open_permission_guide, close_permission_guide, accessibility_trusted,
// open_accessibility_settings, reveal_app_in_finder, relaunch_app, reveal_path.
void register_permission_guide_commands(shell::App& app, GuideLinks links = system_guide_links());

}  // namespace nimbalo::app
