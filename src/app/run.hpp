#pragma once

namespace nimbalo::app {

// Assembles the desktop application and runs its event loop on the calling (main) thread;
// returns the exit code when the loop ends.
int run();

}  // namespace nimbalo::app
