#pragma once
// The cursor page commands and the cursor studio window.
#include <expected>
#include <string>

#include "cursor_theme/service.hpp"
#include "shell/app.hpp"

namespace nimbalo::cursor_theme {

inline constexpr const char* kStudioLabel = "cursor-studio";

shell::WindowDef cursor_studio_window();

// Brings the open studio to the front (un-minimise, show, centre, focus), or builds it. Not on
// the main thread: waits for it.
std::expected<void, std::string> open_cursor_studio_window(shell::App& app);

// get_cursor_theme_status, apply_cursor_pack, restore_system_cursors, open_cursor_studio. The
// service is the app's managed CursorThemeService.
void register_cursor_commands(shell::App& app);

// The opening of the tray entry: runs on the async runtime, the result is dropped.
void spawn_cursor_studio(shell::App& app);

// The restore of the tray entry: runs on the blocking pool, nobody waits for it; the restore
// records the state and tells the pages itself.
void spawn_cursor_restore(shell::App& app);

// At start, on the blocking pool: restores the cursors of a change that an earlier run left
// unfinished, if any.
void spawn_unfinished_change_restore(shell::App& app);

// The service of a running application: data folder from the identifier, events to every page.
// Without an opener (no display) apply and restore fail with kNoRegistry.
std::shared_ptr<CursorThemeService> make_cursor_theme_service(
    shell::App& app, const std::string& identifier, CursorRegistryOpener open_registry,
    std::function<void()> ensure_input_tap);

}  // namespace nimbalo::cursor_theme
