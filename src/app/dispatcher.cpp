#include "app/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "ai_monitor/commands.hpp"
#include "ai_quota/commands.hpp"
#include "app/backend.hpp"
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
#include "shell/exit.hpp"
#include "shell/page_commands.hpp"
#include "token_stats/commands.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/links.hpp"
#include "updater/window.hpp"
#include "zoma_widget/card_commands.hpp"
#include "zoma_widget/pending_card.hpp"
#include "zoma_widget/widget_windows.hpp"

namespace nimbalo::app {

namespace {

using shell::add_page_command;
using shell::CommandCall;
using shell::Json;
using shell::Reply;

constexpr std::array<std::string_view, 7> kBuiltInSkins = {
    "cat", "dimo", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"};

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

Reply quit_app(CommandCall& call) {
    shell::request_app_exit(call.app);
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
    autostart::register_autostart_commands(
        app,
        [](shell::App& a, bool checked, std::optional<std::pair<std::string, std::string>> block) {
            if (auto tray = a.state<TrayUiState>())
                set_tray_autostart(a, *tray, checked, std::move(block));
        });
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
