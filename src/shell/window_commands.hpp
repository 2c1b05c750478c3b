#pragma once
// The window and event calls that pages make through the shell ("plugin:window|set_position",
// "plugin:event|emit" ...). They act through the backend, so every backend serves them alike;
// which window may call which of them is the grant check's business.
#include "shell/app.hpp"

namespace nimbalo::shell {

// "plugin:window|<cmd>": the getters and actions of the page adapter's currentWindow(). The window
// is the one named by the argument `label`, else the calling window.
void add_window_commands(App& app);

// "plugin:event|listen", "unlisten", "emit", "emit_to". Listening is answered here; which page
// receives which event is kept by the backend that delivers them.
void add_event_commands(App& app);

}  // namespace nimbalo::shell
