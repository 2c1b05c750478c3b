#pragma once
// The tray icon "main-tray" and its menu. Most entries are forwarded to the pet page as
// `pet-command`; the page reports its state back through `sync_tray_state`.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::app {

// Ids of the entries without an id of their own, so that their texts can change.
inline constexpr const char* kAiSubmenuId = "submenu:ai";
inline constexpr const char* kSizeSubmenuId = "submenu:size";

// The whole menu model (22 top-level entries, six submenus).
shell::TrayDef build_tray_def(const std::string& version, bool autostart_checked);

// One AI row as the monitor words it: with the task's own detail, and for privacy mode.
struct TrayAiRow {
    std::string tool_id;
    std::string text;
    std::string private_text;
};

// Handles of the entries that change at run time. With this shell the handles are the entry
// ids; `present` turns true once the tray was built.
struct TrayUiState {
    std::mutex lock;
    bool present = false;
    // The AI rows last written, shown without their tasks' details while the pet page reports
    // privacy mode on.
    std::vector<TrayAiRow> ai_rows;
    bool privacy = false;
    // The launch-at-login entry: the page's wording (none until it sends one) and why it cannot
    // be switched on (Chinese and English), while it cannot.
    std::optional<std::string> autostart_label;
    std::optional<std::pair<std::string, std::string>> autostart_block;
    bool autostart_checked = false;
};

struct TraySyncState {
    std::string skin;
    double scale = 1;
    bool keyboard = false, privacy = false;
    std::optional<bool> sfx, peeking;
    bool locked = false, permission = false;
    std::optional<bool> ai_enabled;
    std::optional<std::string> autostart_label, update_version, update_label;
};

// Reads the arguments of `sync_tray_state` in order; the first failure is returned.
std::expected<TraySyncState, std::string> read_tray_sync_state(const shell::CommandCall& call);

void apply_tray_state(shell::App& app, TrayUiState& tray, const TraySyncState& s);

// The launch-at-login entry toggle:autostart, once the tray is there: its check mark and, while
// it is off and cannot be switched on, greyed out with the reason after its label (`block`:
// the Chinese and English reason).
void set_tray_autostart(shell::App& app, TrayUiState& tray, bool checked,
                        std::optional<std::pair<std::string, std::string>> block);

// sync_tray_state.
void register_tray_commands(shell::App& app);

// The launch-at-login label from LC_ALL, LC_MESSAGES, LANG.
std::string autostart_menu_label();

// What the tray's native entries reach in other subsystems; an owner that is not part of this
// build leaves its entry without effect.
struct TrayActions {
    std::function<void(shell::App&, const std::string& tool_id)> focus_ai_tool;
    std::function<void(shell::App&)> open_cursor_studio;  // starts the opening, not awaited
    std::function<void(shell::App&)> restore_cursors;     // starts the restore, not awaited
    // Runs on the blocking pool.
    std::function<void(shell::App&)> toggle_autostart;
    // Start the widget openings on the async runtime; results are dropped.
    std::function<void(shell::App&, const std::string& mode)> open_quota_widget;
    std::function<void(shell::App&)> open_zoma_widget;
    std::function<void(shell::App&)> open_both_widgets;
    std::function<void(shell::App&)> close_widgets;  // main thread
};

// Handles a tray menu entry (main thread): native entries act here, every other id goes to the
// pet page as `pet-command`.
void on_tray_menu_event(shell::App& app, const TrayActions& actions, const std::string& id);

// The two global shortcuts.
inline constexpr const char* kQuitShortcut = "CommandOrControl+Shift+Q";
inline constexpr const char* kPeekShortcut = "CommandOrControl+Shift+H";
void emit_peek_toggle(shell::App& app);

// The AI rows, the AI submenu text and the tooltip, as the monitor words them.
void write_tray_ai_rows(shell::App& app, TrayUiState& tray, const std::vector<TrayAiRow>& rows,
                        const std::string& submenu_text, const std::string& tooltip);

}  // namespace nimbalo::app
