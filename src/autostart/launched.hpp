#pragma once

namespace nimbalo::autostart {

// True when the process was started by the login item (an argument equal to "--autostart").
// Read once per process.
bool launched_by_autostart();

}  // namespace nimbalo::autostart
