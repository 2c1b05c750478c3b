#pragma once
// What the bridge answers an admitted request with: the tool call, the state and quota routes,
// the overlay's event stream and the page assets.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/http.hpp"
#include "bridge/server.hpp"
#include "bridge/state.hpp"

namespace nimbalo::bridge {

// An event stream that has begun: its head and snapshot frame, and the channel of the messages
// that follow.
struct EventStream {
    std::string first;
    SubscriberReceiver receiver;
};

// A whole response, or an event stream that goes on.
using Reply = std::variant<std::string, EventStream>;

// Runs on a worker thread. `on_message` is what an event stream's channel calls, on the
// broadcasting thread, whenever a message waits or the channel has been closed.
Reply route_request(const ServerContext& context, const BridgeRequest& request,
                    std::function<void()> on_message);

// The content type of an asset, chosen from the end of its requested name.
std::string_view asset_content_type(std::string_view name);

// One message of an event stream as it goes on the wire.
std::string event_frame(std::string_view message);
inline constexpr std::string_view kKeepaliveFrame = ": keepalive\n\n";

}  // namespace nimbalo::bridge
