#include "bridge/commands.hpp"

#include "bridge/start.hpp"
#include "bridge/state.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::bridge {
namespace {

namespace args = shell::args;
using shell::CommandCall;
using shell::Reply;

std::optional<Json> present(Json value) {
    if (value.is_null()) return std::nullopt;
    return value;
}

Reply sync_bridge_state(CommandCall& call) {
    auto bridge = args::managed<BridgeState>(call, "bridge");
    if (!bridge) return std::unexpected(Json(bridge.error()));
    auto skin = args::string(call, "skin");
    if (!skin) return std::unexpected(Json(skin.error()));
    auto keyboard = args::boolean(call, "keyboard");
    if (!keyboard) return std::unexpected(Json(keyboard.error()));
    auto theme = args::optional_json(call, "theme");
    if (!theme) return std::unexpected(Json(theme.error()));
    auto custom_pet = args::optional_json(call, "customPet");
    if (!custom_pet) return std::unexpected(Json(custom_pet.error()));
    apply_bridge_config(**bridge, std::move(*skin), *keyboard, present(std::move(*theme)),
                        present(std::move(*custom_pet)));
    return Json(nullptr);
}

Reply set_bridge_privacy(CommandCall& call) {
    auto bridge = args::managed<BridgeState>(call, "bridge");
    if (!bridge) return std::unexpected(Json(bridge.error()));
    auto enabled = args::boolean(call, "enabled");
    if (!enabled) return std::unexpected(Json(enabled.error()));
    set_privacy_mode(**bridge, call.app, *enabled);
    return Json(nullptr);
}

Reply obs_url(CommandCall& call) {
    auto bridge = args::managed<BridgeState>(call, "bridge");
    if (!bridge) return std::unexpected(Json(bridge.error()));
    auto url = get_obs_url(**bridge);
    return url ? Json(*url) : Json(nullptr);
}

Reply mcp_config(CommandCall& call) {
    auto bridge = args::managed<BridgeState>(call, "bridge");
    if (!bridge) return std::unexpected(Json(bridge.error()));
    return Json(get_mcp_config(**bridge));
}

}  // namespace

void register_bridge_commands(shell::App& app) {
    using shell::add_page_command;
    (void)add_page_command(app, "get_obs_url", obs_url);
    (void)add_page_command(app, "get_mcp_config", mcp_config);
    (void)add_page_command(app, "sync_bridge_state", sync_bridge_state);
    (void)add_page_command(app, "set_bridge_privacy", set_bridge_privacy);
}

}  // namespace nimbalo::bridge
