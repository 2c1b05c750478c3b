#pragma once
// The bridge's page commands: get_obs_url, get_mcp_config, sync_bridge_state and
// set_bridge_privacy, each reading the managed BridgeState as its `bridge` parameter.
#include "shell/app.hpp"

namespace nimbalo::bridge {

void register_bridge_commands(shell::App& app);

}  // namespace nimbalo::bridge
