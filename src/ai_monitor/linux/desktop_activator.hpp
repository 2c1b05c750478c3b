#pragma once
// Bringing another tool to the front on an X11 desktop: its open window is raised through the
// window manager (EWMH _NET_ACTIVE_WINDOW, found by WM_CLASS), else its desktop entry is
// launched.
#include <memory>

#include "ai_monitor/state.hpp"

namespace nimbalo::ai_monitor {

std::shared_ptr<AppActivator> make_desktop_app_activator();

}  // namespace nimbalo::ai_monitor
