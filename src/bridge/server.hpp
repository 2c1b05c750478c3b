#pragma once
// The loopback HTTP server of the bridge: one accept thread that also collects request heads,
// one short-lived thread per request, exactly one request per connection. Serves the overlay
// page and its assets, the overlay's event stream and the token-protected JSON routes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/state.hpp"

namespace nimbalo::bridge {

// The largest request body the bridge reads; a longer one closes the connection unanswered.
inline constexpr std::uint64_t kMaxRequestBody = 262144;

// Looks a page asset up by name ("index.html", "pet/skins.js"): its bytes, or none.
using AssetLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ServerOptions {
    AssetLookup assets;
    std::chrono::milliseconds keepalive{15000};    // idle event stream comment
    std::chrono::milliseconds read_timeout{3000};  // each single read
    std::chrono::milliseconds send_timeout{5000};  // each single write
    // The whole request (head and body) must arrive within this time of the connection.
    std::chrono::milliseconds request_deadline{10000};
    // Connections still sending their request heads, read by the accept thread without a thread
    // of their own (at most half the descriptors the process may open). When that many wait,
    // the one that has gone longest without sending a byte is closed to make room.
    int max_pending = 4096;
    // Requests served at once, each on its own thread, once their heads have arrived. Past that,
    // `reserved_connections` more are served only when they carry the bearer token or the
    // overlay key; beyond those a request is refused with 503 at once.
    int max_connections = 128;
    int reserved_connections = 16;
};

struct ServerContext {
    std::shared_ptr<BridgeState> state;
    shell::App* app;
    ServerOptions options;
};

// Accepts connections on `listener` for the life of the process; never returns.
[[noreturn]] void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context);

// The content type of an asset, chosen from the end of its requested name.
std::string_view asset_content_type(std::string_view name);

}  // namespace nimbalo::bridge
