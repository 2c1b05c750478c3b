#include "app/setup.hpp"

#include <cstdio>

#include "app/exit.hpp"
#include "app/pet_window.hpp"
#include "app/placement.hpp"
#include "app/tray.hpp"
#include "autostart/launched.hpp"

namespace nimbalo::app {

std::atomic<bool> started_silently{false};

namespace {

void register_shortcuts(shell::App& app) {
    auto quit = app.backend().register_shortcut(kQuitShortcut, [&app] { request_app_exit(app); });
    if (!quit) std::fprintf(stderr, "quit shortcut register failed: %s\n", quit.error().c_str());
    auto peek = app.backend().register_shortcut(kPeekShortcut, [&app] { emit_peek_toggle(app); });
    if (!peek) std::fprintf(stderr, "boss shortcut register failed: %s\n", peek.error().c_str());
}

void place_main_window(shell::App& app) {
    shell::Backend& b = app.backend();
    if (!b.has_window("main")) return;
    auto monitor = b.current_monitor("main");
    if (!monitor) {
        auto all = b.monitors();
        if (all.empty()) return;
        monitor = all.front();
    }
    PetPlacement p = first_pet_placement(*monitor);
    b.set_size("main", p.size);
    b.set_position("main", p.position);
}

}  // namespace

std::expected<void, std::string> setup_app(shell::App& app, const config::AppContext& context) {
    started_silently = autostart::launched_by_autostart();
    register_shortcuts(app);

    auto tray = std::make_shared<TrayUiState>();
    app.backend().set_tray(build_tray_def(context.identity.version_text, false));
    tray->present = true;
    app.manage(tray);

    place_main_window(app);
    set_main_click_through(app, true);
    sync_hit_geometry(app);
    return {};
}

}  // namespace nimbalo::app
