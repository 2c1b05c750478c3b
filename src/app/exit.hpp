#pragma once
#include "shell/app.hpp"

namespace nimbalo::app {

// The one way the desktop application ends itself: asks the event loop to end with code 0 and
// ends the process with code 0 after 700 ms if the loop has not ended by then. Any thread.
void request_app_exit(shell::App& app);

// Opens the cursor studio on the async runtime; returns at once, the result is dropped.
void task_open_cursor_studio(shell::App& app);

}  // namespace nimbalo::app
