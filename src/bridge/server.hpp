#pragma once
// The loopback HTTP server of the bridge, exactly one request per connection. One thread does
// all of the connections' reading, writing and waiting: it reads request heads and bodies,
// decides on each head whether the request may go on, answers the routes that cost next to
// nothing (the state, opening an event stream), writes replies that do not go out at once and
// keeps the overlay's event streams. A small fixed set of worker threads runs the routes that
// parse a body or unpack an asset. No thread waits for the quota summary: requests for it share
// one refresh, which answers them when it ends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/http.hpp"
#include "bridge/state.hpp"

namespace nimbalo::bridge {

// Looks a page asset up by name ("index.html", "pet/skins.js"): its bytes, or none.
using AssetLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct ServerOptions {
    AssetLookup assets;
    std::chrono::milliseconds keepalive{15000};    // idle event stream comment
    std::chrono::milliseconds read_timeout{3000};  // silence allowed while a request arrives
    // A reply or event stream whose client takes nothing for this long is closed.
    std::chrono::milliseconds send_timeout{5000};
    // The whole request (head and body) must arrive within this time of the connection.
    std::chrono::milliseconds request_deadline{10000};
    // A body must come at least this fast (bytes per second), counted from a second after its
    // head; a slower one is cut.
    std::uint64_t min_body_rate = 16384;
    // Connections whose requests are still arriving, or that were just refused (at most half the
    // descriptors the process may open). When that many wait, the one that has gone longest
    // without sending a byte is closed to make room.
    int max_pending = 4096;
    // Requests served at once (from a complete request to its last byte written). Past that,
    // `reserved_connections` more are served only when they carry the bearer token; beyond those
    // a request is refused with 503.
    int max_connections = 128;
    int reserved_connections = 16;
    // Open event streams; they never take a request's slot. One more is refused with 503.
    int max_streams = 64;
    int workers = 4;  // threads that run the routes
};

struct ServerContext {
    std::shared_ptr<BridgeState> state;
    shell::App* app;
    ServerOptions options;
};

// A listening socket on 127.0.0.1:`port` (0: any free port), or -1. Its queue is as long as the
// system allows, so that a burst of connections is not met with dropped handshakes.
int listen_loopback(std::uint16_t port);

// Accepts connections on `listener` for the life of the process; never returns.
[[noreturn]] void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context);

}  // namespace nimbalo::bridge
