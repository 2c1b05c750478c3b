#include "app/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ai_monitor/commands.hpp"
#include "ai_quota/commands.hpp"
#include "app/backend.hpp"
#include "app/exit.hpp"
#include "app/import.hpp"
#include "app/permission_guide.hpp"
#include "app/pet_menu.hpp"
#include "app/pet_window.hpp"
#include "app/tray.hpp"
#include "autostart/autostart.hpp"
#include "bridge/commands.hpp"
#include "bridge/state.hpp"
#include "cursor_theme/commands.hpp"
#include "shell/commands.hpp"
#include "token_stats/commands.hpp"
#include "zoma_widget/card_commands.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/links.hpp"
#include "updater/window.hpp"
#include "zoma_widget/pending_card.hpp"
#include "zoma_widget/widget_windows.hpp"

namespace nimbalo::app {

namespace {

using shell::CommandCall;
using shell::Json;
using shell::Reply;
using enum shell::RunsOn;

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
    {"read_clipboard_text", Task},  // waits for the clipboard owner, who may be the main thread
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

constexpr std::array<std::string_view, 7> kBuiltInSkins = {
    "cat", "dimo", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"};

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

Reply quit_app(CommandCall& call) {
    request_app_exit(call.app);
    return nullptr;
}

Reply switch_pet_skin(CommandCall& call) {
    auto skin = shell::args::string(call, "skin");
    if (!skin) return fail(skin.error());
    if (std::ranges::find(kBuiltInSkins, *skin) == kBuiltInSkins.end())
        return fail("不支持的宠物皮肤: " + *skin);
    bridge::emit_pet_command(call.app, "skin:" + *skin);
    return nullptr;
}

Reply get_zoma_card_payload(CommandCall& call) {
    auto pending = shell::args::managed<zoma_widget::PendingZomaCard>(call, "pending");
    if (!pending) return fail(pending.error());
    auto card = (*pending)->copy();
    if (!card) return nullptr;
    return Json(zoma_widget::zoma_card_to_json(*card));
}

}  // namespace

std::span<const CatalogueEntry> page_command_catalogue() {
    return kCatalogue;
}

std::optional<shell::RunsOn> catalogue_runs_on(std::string_view name) {
    for (const auto& entry : kCatalogue)
        if (entry.name == name) return entry.runs_on;
    return std::nullopt;
}

std::expected<void, std::string> add_page_command(shell::App& app, std::string_view name,
                                                  std::function<Reply(CommandCall&)> body,
                                                  std::string abnormal_end) {
    auto runs_on = catalogue_runs_on(name);
    if (!runs_on) return std::unexpected("not a page command: " + std::string(name));
    app.add_command({std::string(name), *runs_on, std::move(body), std::move(abnormal_end)});
    return {};
}

void register_core_commands(shell::App& app, const config::AppContext& context) {
    (void)add_page_command(app, "quit_app", quit_app);
    (void)add_page_command(app, "switch_pet_skin", switch_pet_skin);
    (void)add_page_command(app, "get_app_version",
                           [version = context.identity.version.to_string()](CommandCall&) -> Reply {
                               return version;
                           });
    (void)add_page_command(app, "get_zoma_card_payload", get_zoma_card_payload);
}

void register_page_commands(shell::App& app, const config::AppContext& context) {
    register_core_commands(app, context);
    register_pet_window_commands(app);
    register_pet_menu_commands(app);
    register_permission_guide_commands(app);
    register_import_commands(app);
    register_tray_commands(app);
    token_stats::register_token_stats_commands(app);
    bridge::register_bridge_commands(app);
    ai_monitor::register_ai_monitor_commands(app);
    cursor_theme::register_cursor_commands(app);
    autostart::register_autostart_commands(app);
    ai_quota::register_ai_quota_commands(app);
    zoma_widget::register_widget_commands(app);
    // chat applications are raised or started like the AI tools are
    std::function<bool(const std::string&)> open_app = [](const std::string& name) {
        static auto activator = [] {
            auto parts = active_desktop_parts();
            return parts.activator ? parts.activator() : nullptr;
        }();
        return activator && activator->activate(name);
    };
    zoma_widget::register_zoma_card_commands(
        app, zoma_widget::desktop_card_links(context.identity.identifier, std::move(open_app)));
    updater::register_link_commands(app, context.updater);
    if (auto service = updater::make_updater_service(context)) {
        updater::register_update_check_commands(app, std::move(*service));
        updater::register_install_commands(app);
        updater::register_updater_window_commands(app);
    } else {
        std::fputs(("[updater] " + service.error() + "\n").c_str(), stderr);
    }
}

}  // namespace nimbalo::app
