#pragma once
#include "shell/app.hpp"

namespace nimbalo::shell {

// The one way the desktop application ends itself: asks the event loop to end with code 0 and
// ends the process with code 0 after 700 ms if the loop has not ended by then. Any thread.
void request_app_exit(App& app);

}  // namespace nimbalo::shell
