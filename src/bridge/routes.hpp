#pragma once
// What the bridge answers an admitted request with: the tool call, the state and quota routes,
// the overlay's event stream and the page assets.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/http.hpp"
#include "bridge/quota_summary.hpp"
#include "bridge/server.hpp"
#include "bridge/state.hpp"

namespace nimbalo::bridge {

// A request answered from the quota summary once the shared refresh has it: as the result of
// the tool `get_ai_quotas`, or as GET /api/quotas.
struct QuotaCall {
    bool as_tool = false;
};

// A whole response, or the quota summary it waits for.
using Reply = std::variant<std::string, QuotaCall>;

// Any request but the event stream (`open_event_stream`).
Reply route_request(const ServerContext& context, const BridgeRequest& request);
std::string quota_reply(QuotaCall call, const SummaryResult& summary);

// Whether the route may take a while of its own (a body to parse, an asset to unpack): such a
// request is served on a worker rather than where the connection is read.
bool runs_on_worker(const BridgeRequest& request);

// An event stream that has begun: its head and snapshot frame, and the channel of the messages
// that follow.
struct EventStream {
    std::string first;
    SubscriberReceiver receiver;
};
// `on_message` is what the stream's channel calls, on the broadcasting thread, whenever a
// message waits or the channel has been closed.
EventStream open_event_stream(BridgeState& state, std::function<void()> on_message);

// The content type of an asset, chosen from the end of its requested name.
std::string_view asset_content_type(std::string_view name);

// One message of an event stream as it goes on the wire.
std::string event_frame(std::string_view message);
inline constexpr std::string_view kKeepaliveFrame = ": keepalive\n\n";

}  // namespace nimbalo::bridge
