#pragma once
// Launch at login: the state record the pages and the tray share, enabling and disabling through
// the launch-at-login plugin (an XDG autostart entry), the desktop's own switch in that entry,
// the page commands get_autostart_state and set_autostart_enabled, and the tray toggle.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "autostart/location.hpp"
#include "shell/app.hpp"

namespace nimbalo::autostart {

struct AutostartState {
    bool supported = true;
    bool enabled = false;
    bool launched_by_autostart = false;
    bool can_enable = true;
    std::optional<std::string> block_reason, block_message, block_message_en;
};

struct AutostartError {
    std::string code;
    std::string message;
    std::string message_en;
    AutostartState state;
};

shell::Json to_json(const AutostartState& state);
shell::Json to_json(const AutostartError& error);

// The desktop's own "off" switch in the entry: Hidden=true or X-GNOME-Autostart-enabled=false
// (a missing or unreadable entry: not set).
bool login_item_disabled(const std::string& entry_text);

// Enabled when the plugin is present, its entry is there and the desktop has not switched it off.
bool autostart_enabled_now(shell::App& app);

// Shows a fresh state on the tray's toggle:autostart: its check mark and, while it cannot be
// switched on, the reason (`block`: Chinese and English). The application owns the tray and
// gives this to register_autostart_commands.
using TrayToggle = std::function<void(shell::App&, bool checked,
                                      std::optional<std::pair<std::string, std::string>> block)>;

// A fresh state; also brings the tray's toggle:autostart into line through the TrayToggle given
// at registration (its check mark, and greyed out with the reason while it is off and cannot be
// switched on).
AutostartState autostart_block_check(shell::App& app);

// Enables or disables (blocking) and sends exactly one autostart-changed, success or not.
std::expected<AutostartState, AutostartError> set_autostart_task(shell::App& app, bool enabled);

void emit_autostart_changed(shell::App& app, const AutostartState& state);

// The tray's toggle:autostart (on the blocking pool): switches to the opposite of the current
// state; a failure is sent as autostart-error.
void toggle_autostart_task(shell::App& app);

// get_autostart_state, set_autostart_enabled; keeps `tray` for every fresh state.
void register_autostart_commands(shell::App& app, TrayToggle tray);

}  // namespace nimbalo::autostart
