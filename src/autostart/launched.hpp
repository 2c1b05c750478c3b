#pragma once
#include <string_view>

namespace nimbalo::autostart {

// True when the process was started by the login item (an argument equal to "--autostart").
// Read once per process.
bool launched_by_autostart();

// The same test on a command line as /proc/<pid>/cmdline holds it (arguments ended by NUL):
// every argument counts, the program path included, and only an exact match does.
bool cmdline_has_autostart(std::string_view cmdline);

}  // namespace nimbalo::autostart
