#pragma once
// Window "main": click-through switching, geometry for the hit test, and the page commands that
// move, size, drag and lock it.
#include <string>
#include <string_view>

#include "app/hit.hpp"
#include "shell/app.hpp"

namespace nimbalo::app {

// Process-wide hit-test state (never destroyed: input threads use it until exit).
HitState& hit_state();

// Stores the value and makes window "main" follow it on the main thread. The main-thread side
// applies the latest stored value, so racing callers cannot leave the window inverted.
void set_main_click_through(shell::App& app, bool value);
// Tests a global pointer position and switches window "main" when the result changes.
void update_click_through(shell::App& app, double x, double y);
// Copies window "main"'s geometry into the hit-test state (main thread).
void sync_hit_geometry(shell::App& app);
// Window-event hook of window "main".
void on_main_window_event(shell::App& app, const shell::WindowEvent& event);

// The pet page's address with its performance tier forced ("perf=<tier>" added to the query);
// an address that already names a tier keeps it.
std::string with_forced_tier(std::string_view url, std::string_view tier);

// set_lock, start_drag, move_window, resize_window, sync_geometry, set_hit_shape,
// set_ignore_cursor, set_menu_open.
void register_pet_window_commands(shell::App& app);

}  // namespace nimbalo::app
