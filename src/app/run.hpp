#pragma once
#include "shell/app.hpp"

namespace nimbalo::app {

// Assembles the desktop application and runs its event loop on the calling (main) thread;
// returns the exit code when the loop ends.
int run();

// The definition of window "main" as the application configuration gives it.
shell::WindowDef main_window_def();

}  // namespace nimbalo::app
