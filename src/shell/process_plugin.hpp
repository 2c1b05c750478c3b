#pragma once
#include "shell/app.hpp"

namespace nimbalo::shell {

// The process-control plugin: "plugin:process|exit" (argument `code`, 0 when absent) ends the
// event loop with that code, "plugin:process|restart" starts a new instance and ends this one.
void add_process_plugin(App& app);

}  // namespace nimbalo::shell
