#pragma once
// The one-time start-up work, run on the main thread once the event loop exists and window
// "main" was created: shortcuts, tray, placement, click-through, and the long-running parts.
#include <atomic>
#include <expected>
#include <string>

#include "config/app_context.hpp"
#include "shell/app.hpp"

namespace nimbalo::app {

// Set from the login item's argument; the permission guide clears it.
extern std::atomic<bool> started_silently;

std::expected<void, std::string> setup_app(shell::App& app, const config::AppContext& context);

}  // namespace nimbalo::app
