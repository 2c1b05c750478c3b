#pragma once

namespace nimbalo::app {

// Assembles the desktop application and runs its event loop on the calling (main) thread; the
// process ends with the loop's exit code as soon as the loop ends.
[[noreturn]] void run();

}  // namespace nimbalo::app
