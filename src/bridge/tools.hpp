#pragma once
// What an agent can do to the pet: the seven bridge tools behind POST /api/mcp.
#include <expected>
#include <string>
#include <string_view>

#include "bridge/state.hpp"

namespace nimbalo::bridge {

// Checks and clamps the arguments, changes the state, tells the pages and the overlay, and
// returns the tool's result or its error text. `get_ai_quotas` waits for the shared quota
// refresh (the server asks for it without waiting).
std::expected<Json, std::string> dispatch_bridge_tool(BridgeState& state, shell::App& app,
                                                      std::string_view tool, const Json& args);

}  // namespace nimbalo::bridge
