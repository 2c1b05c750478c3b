#include "shell/page_commands.hpp"

#include <array>

namespace nimbalo::shell {

namespace {

using enum RunsOn;

// Task + pool commands run on the blocking pool directly: the worker would only wait for it.
constexpr std::array<CatalogueEntry, 66> kCatalogue{{
    {"quit_app", Main},
    {"set_lock", Main},
    {"start_drag", Main},
    {"move_window", Main},
    {"resize_window", Main},
    {"sync_geometry", Main},
    {"set_hit_shape", Main},
    {"set_ignore_cursor", Main},
    {"set_menu_open", Main},
    {"sync_tray_state", Main},
    {"switch_pet_skin", Main},
    {"get_app_version", Main},
    {"open_pet_menu", Task},
    {"close_pet_menu", Main},
    {"sync_pet_menu_state", Main},
    {"get_pet_menu_state", Main},
    {"resize_pet_menu", Main},
    {"dispatch_pet_menu_action", Main},
    {"open_permission_guide", Task},
    {"close_permission_guide", Main},
    {"accessibility_trusted", Main},
    {"open_accessibility_settings", Main},
    {"reveal_app_in_finder", Main},
    {"relaunch_app", Main},
    {"reveal_path", Main},
    {"pick_import_file", TaskPool},
    {"read_clipboard_text", Task},   // waits for the clipboard owner, who may be the main thread
    {"write_clipboard_text", Main},  // takes the clipboard; other programs are answered later
    {"get_ai_statuses", Main},
    {"set_ai_monitor_enabled", TaskPool},  // waits for a running scan: never on main
    {"dismiss_ai_tool", TaskPool},         // waits for a running scan: never on main
    {"focus_ai_tool", Main},
    {"get_obs_url", Main},
    {"get_mcp_config", Main},
    {"sync_bridge_state", Main},
    {"set_bridge_privacy", Main},
    {"get_ai_quotas", TaskPool},
    {"save_ai_quota_item", TaskPool},
    {"delete_ai_quota_item", TaskPool},
    {"use_ai_reset_card", TaskPool},
    {"open_quota_widget", Task},
    {"set_quota_widget_options", Main},
    {"get_daily_ai_usage", TaskPool},
    {"save_zoma_card", Main},
    {"copy_zoma_card_image", Main},
    {"share_zoma_card", Main},
    {"save_and_reveal_zoma_card", Main},
    {"request_zoma_card_refresh", Main},
    {"get_zoma_widget_prefs", Main},
    {"set_zoma_widget_options", Main},
    {"open_both_desktop_widgets", Task},
    {"close_all_desktop_widgets", Main},
    {"open_zoma_widget", Task},
    {"open_zoma_card_window", Task},
    {"get_zoma_card_payload", Main},
    {"open_cursor_studio", Task},
    {"get_cursor_theme_status", Main},
    {"apply_cursor_pack", TaskPool},
    {"restore_system_cursors", TaskPool},
    {"check_for_update", Task},
    {"install_update", Task},
    {"get_updater_snapshot", Main},
    {"open_updater_window", Task},
    {"open_external_url", Main},
    {"get_autostart_state", TaskPool},
    {"set_autostart_enabled", TaskPool},
}};

}  // namespace

std::span<const CatalogueEntry> page_command_catalogue() {
    return kCatalogue;
}

std::optional<RunsOn> catalogue_runs_on(std::string_view name) {
    for (const auto& entry : kCatalogue)
        if (entry.name == name) return entry.runs_on;
    return std::nullopt;
}

std::expected<void, std::string> add_page_command(App& app, std::string_view name,
                                                  std::function<Reply(CommandCall&)> body,
                                                  std::string abnormal_end) {
    auto runs_on = catalogue_runs_on(name);
    if (!runs_on) return std::unexpected("not a page command: " + std::string(name));
    app.add_command({std::string(name), *runs_on, std::move(body), std::move(abnormal_end)});
    return {};
}

}  // namespace nimbalo::shell
