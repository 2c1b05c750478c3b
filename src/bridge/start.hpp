#pragma once
// Bringing the bridge up once per process: the loopback listener, the bridge folder with the
// overlay key and the endpoint files, the credentials and the accept thread; and the two page
// commands that hand the overlay address and an MCP client configuration to the user.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/server.hpp"
#include "bridge/state.hpp"

namespace nimbalo::bridge {

inline constexpr std::uint16_t kFirstBridgePort = 27520;

// NIMBALO_PORT when it is a port 1..65535 (trimmed, optional "+"), else 27520..27525.
std::vector<std::uint16_t> bridge_port_candidates();
// $HOME/.config/nimbalo/bridge, or "user profile unavailable".
std::expected<std::filesystem::path, std::string> bridge_dir();
// A random version-4 UUID as 32 lowercase hex digits (fails only when the system's secure
// random source does).
std::expected<std::string, std::string> new_uuid_hex();

// The exact bytes of the endpoint files.
std::string endpoint_json(std::uint16_t port, const std::string& token);
std::string endpoint_curl(std::uint16_t port, const std::string& token);

// Binds, prepares the files, installs the credentials and starts the accept thread. Every
// failure is logged once and leaves the bridge off; the result only tells tests what happened.
// Without `options.assets` the pages embedded in the executable are served.
std::expected<void, std::string> start_bridge_server(shell::App& app,
                                                     std::shared_ptr<BridgeState> state,
                                                     ServerOptions options = {});

// "http://127.0.0.1:{port}/obs#key={key}", or none while the bridge is off.
std::optional<std::string> get_obs_url(const BridgeState& state);
// The MCP client configuration that runs this executable with --mcp, pretty-printed.
std::string get_mcp_config(const BridgeState& state);

}  // namespace nimbalo::bridge
