#include "app/setup.hpp"

#include <cstdio>

#include "ai_monitor/commands.hpp"
#include "ai_monitor/control.hpp"
#include "app/backend.hpp"
#include "app/input_threads.hpp"
#include "app/pet_window.hpp"
#include "app/placement.hpp"
#include "app/tray.hpp"
#include "autostart/autostart.hpp"
#include "autostart/launched.hpp"
#include "bridge/start.hpp"
#include "cursor_theme/commands.hpp"
#include "shell/exit.hpp"
#include "zoma_widget/widget_windows.hpp"

namespace nimbalo::app {

std::atomic<bool> started_silently{false};

namespace {

void register_shortcuts(shell::App& app) {
    auto quit =
        app.backend().register_shortcut(kQuitShortcut, [&app] { shell::request_app_exit(app); });
    if (!quit) std::fprintf(stderr, "quit shortcut register failed: %s\n", quit.error().c_str());
    auto peek = app.backend().register_shortcut(kPeekShortcut, [&app] { emit_peek_toggle(app); });
    if (!peek) std::fprintf(stderr, "boss shortcut register failed: %s\n", peek.error().c_str());
}

void place_main_window(shell::App& app) {
    shell::Backend& b = app.backend();
    if (!b.has_window("main")) return;
    auto monitor = b.current_monitor("main");
    if (!monitor) monitor = b.primary_monitor();
    if (!monitor) return;
    PetPlacement p = first_pet_placement(*monitor);
    b.set_size("main", p.size);
    b.set_position("main", p.position);
}

void log_line(const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

InputWiring input_wiring(shell::App& app, std::shared_ptr<bridge::BridgeState> bridge,
                         std::shared_ptr<InputPlatform> platform) {
    InputWiring w;
    w.platform = platform;
    InputSinks& s = w.sinks;
    s.emit_input = [&app](const PetInputEvent& e) { app.emit("pet-input", pet_input_json(e)); };
    s.emit_pointer = [&app](double x, double y) { app.emit("pet-pointer", pointer_json(x, y)); };
    s.broadcast_input = [bridge](const PetInputEvent& e, std::optional<KeyInfo> key) {
        std::optional<bridge::KeyStamp> stamp;
        if (key) stamp = bridge::KeyStamp{key->code, key->at};
        bridge::broadcast_input(*bridge, e, stamp);
    };
    s.broadcast_pointer = [bridge](double x, double y) {
        bridge::broadcast_pointer(*bridge, x, y);
    };
    s.update_click_through = [&app](double x, double y) { update_click_through(app, x, y); };
    s.set_button_held = [](bool held) { hit_state().set_button_held(held); };
    s.window_takes_pointer = [] {
        return !hit_state().locked() && !hit_state().cached_click_through();
    };
    s.shield_up = [bridge] { return bridge->shield_flag.load(); };
    s.shield_epoch = [bridge] { return bridge->epoch.load(); };
    s.secure_input = [platform] { return platform->secure_input_enabled(); };
    s.raise_shield = [&app, bridge] { bridge::update_privacy_shield(*bridge, app, true, 0); };
    s.log = log_line;
    w.emit_permission = [&app](bool granted) {
        app.emit("pet-permission", shell::Json{{"accessibility", granted}});
    };
    w.secure_input_shield = [&app, bridge](bool secure) {
        bridge::update_privacy_shield(*bridge, app, secure, 0);
    };
    return w;
}

void start_monitor(shell::App& app, std::shared_ptr<bridge::BridgeState> bridge,
                   const DesktopParts& desktop) {
    auto state = app.state<ai_monitor::AiMonitorState>();
    if (!state) return;
    ai_monitor::AiMonitorLinks& links = state->links;
    // The bridge's list is replaced and the merged list sent under one hold of its data lock,
    // so lists reach the overlay in the order they were stored.
    links.publish_bridge = [bridge](const ai_monitor::AiStatusList& list) {
        std::lock_guard lock(bridge->data_mutex);
        bridge->data.ai_statuses.clear();
        for (const auto& status : list)
            bridge->data.ai_statuses.push_back(ai_monitor::ai_status_to_json_value(status));
        bridge::broadcast_bridge_message(
            *bridge, {{"type", "ai"},
                      {"payload", bridge::merge_ai_statuses(bridge->data.ai_statuses,
                                                            bridge->data.mcp_progress)}});
    };
    links.remove_agent_progress = [bridge](const std::string& id) {
        std::lock_guard lock(bridge->data_mutex);
        if (!bridge->data.mcp_progress.contains(id)) return;
        bridge::put_mcp_progress(bridge->data, id, std::nullopt);
        bridge::broadcast_bridge_message(
            *bridge, {{"type", "ai"},
                      {"payload", bridge::merge_ai_statuses(bridge->data.ai_statuses,
                                                            bridge->data.mcp_progress)}});
    };
    links.publish_tray = [&app](const ai_monitor::TrayAiTexts& texts) {
        auto tray = app.state<TrayUiState>();
        if (!tray) return;
        std::vector<TrayAiRow> rows;
        for (const auto& row : texts.rows)
            rows.push_back({row.tool_id, row.text, row.private_text});
        write_tray_ai_rows(app, *tray, rows, texts.submenu, texts.tooltip);
    };
    if (desktop.activator) links.activator = desktop.activator();
    ai_monitor::start_ai_monitor(app, state);
}

}  // namespace

std::expected<void, std::string> setup_app(shell::App& app, const config::AppContext& context,
                                           std::shared_ptr<bridge::BridgeState> bridge) {
    started_silently = autostart::launched_by_autostart();
    register_shortcuts(app);

    auto tray = std::make_shared<TrayUiState>();
    app.backend().set_window_icons(context.window_icons);
    shell::TrayDef tray_def =
        build_tray_def(context.identity.version_text, autostart::autostart_enabled_now(app));
    tray_def.icon_png = context.tray_icon;
    app.backend().set_tray(tray_def);
    tray->present = true;
    app.manage(tray);
    // The launch-at-login entry shows at once whether it can be switched on here.
    (void)autostart::autostart_block_check(app);
    TrayActions actions;
    actions.focus_ai_tool = [](shell::App& a, const std::string& tool) {
        if (auto state = a.state<ai_monitor::AiMonitorState>())
            ai_monitor::focus_ai_tool_app(state, tool);
    };
    actions.open_cursor_studio = cursor_theme::spawn_cursor_studio;
    actions.restore_cursors = cursor_theme::spawn_cursor_restore;
    actions.toggle_autostart = autostart::toggle_autostart_task;
    actions.open_quota_widget = [](shell::App& a, const std::string& mode) {
        zoma_widget::spawn_quota_widget_task(a, mode, true);
    };
    actions.open_zoma_widget = [](shell::App& a) { zoma_widget::spawn_zoma_widget_task(a, true); };
    actions.open_both_widgets = zoma_widget::spawn_both_widgets_task;
    actions.close_widgets = zoma_widget::close_desktop_widget_windows;
    app.backend().on_menu_event(
        [&app, actions](const std::string& id) { on_tray_menu_event(app, actions, id); });

    place_main_window(app);
    set_main_click_through(app, true);
    sync_hit_geometry(app);

    (void)bridge::start_bridge_server(app, bridge);  // logs its own failure
    cursor_theme::spawn_unfinished_change_restore(app);
    DesktopParts desktop = active_desktop_parts();
    if (desktop.input)
        spawn_input_threads(
            input_wiring(app, bridge, std::shared_ptr<InputPlatform>(desktop.input())));
    start_monitor(app, bridge, desktop);
    // widgets the user set to open with the application; a silent start takes no focus
    zoma_widget::spawn_auto_open_widgets(app, !started_silently);
    return {};
}

}  // namespace nimbalo::app
