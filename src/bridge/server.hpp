#pragma once
// The loopback HTTP server of the bridge: one accept thread, one short-lived thread per
// connection, exactly one request per connection. Serves the overlay page and its assets, the
// overlay's event stream and the token-protected JSON routes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/state.hpp"

namespace nimbalo::bridge {

// Looks a page asset up by name ("index.html", "pet/skins.js"): its bytes, or none.
using AssetLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ServerOptions {
    AssetLookup assets;
    std::chrono::milliseconds keepalive{15000};    // idle event stream comment
    std::chrono::milliseconds read_timeout{3000};  // each single read
    std::chrono::milliseconds send_timeout{5000};  // each single write
    // The whole request (head and body) must arrive within this time of the connection.
    std::chrono::milliseconds request_deadline{10000};
    // Connections served at once. Above it, the oldest connection still reading its request after
    // `pending_grace` is closed to make room; without one, newcomers are refused at once.
    int max_connections = 128;
    std::chrono::milliseconds pending_grace{1000};
};

struct ServerContext {
    std::shared_ptr<BridgeState> state;
    shell::App* app;
    ServerOptions options;
};

// Accepts connections on `listener` for the life of the process; never returns.
[[noreturn]] void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context);
// Serves one request on an accepted socket, then closes it.
void handle_bridge_connection(const ServerContext& context, int socket);

// The content type of an asset, chosen from the end of its requested name.
std::string_view asset_content_type(std::string_view name);

}  // namespace nimbalo::bridge
