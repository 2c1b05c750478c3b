#include "bridge/routes.hpp"

#include "bridge/access.hpp"
#include "bridge/tools.hpp"

namespace nimbalo::bridge {
namespace {

constexpr std::string_view kNotFoundBody = "Not Found";
constexpr std::string_view kBadJsonBody = R"({"ok":false,"error":"invalid JSON body"})";
constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";

std::string not_found() {
    return http_response("404 Not Found", kPlainType, kNotFoundBody);
}

std::string json_response(std::string_view status, const Json& value) {
    return http_response(status, kJsonType, to_compact(value));
}

std::string tool_error(const std::string& text) {
    return json_response("400 Bad Request", Json{{"error", text}, {"ok", false}});
}

Reply serve_tool_call(const ServerContext& context, const BridgeRequest& request) {
    auto parsed = parse_json(request.body);
    if (!parsed) return http_response("400 Bad Request", kJsonType, kBadJsonBody);
    const Json& body = *parsed;
    std::string tool;
    static const Json kNoArgs = Json::object();
    const Json* args = &kNoArgs;
    if (body.is_object()) {
        if (auto it = body.find("tool"); it != body.end() && it->is_string())
            tool = it->get<std::string>();
        if (auto it = body.find("args"); it != body.end()) args = &*it;
    }
    // Its arguments are ignored; the server waits for the shared refresh without a thread.
    if (tool == "get_ai_quotas") return QuotaCall{true};
    auto result = dispatch_bridge_tool(*context.state, *context.app, tool, *args);
    if (result) return json_response("200 OK", *result);
    return tool_error(result.error());
}

std::string serve_asset(const ServerContext& context, std::string_view path) {
    std::string_view name = path;
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (path == "/obs" || path == "/obs/" || path == "/") name = "index.html";
    if (name.empty() || name.find("..") != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return not_found();
    auto bytes = context.options.assets ? context.options.assets(name) : std::nullopt;
    if (!bytes) return not_found();
    return http_response("200 OK", asset_content_type(name), *bytes);
}

}  // namespace

// Snapshot and registration happen under the data lock, so every later change reaches the new
// stream.
EventStream open_event_stream(BridgeState& state, std::function<void()> on_message) {
    std::optional<SubscriberReceiver> receiver;
    std::string snapshot;
    {
        std::lock_guard data_lock(state.data_mutex);
        std::lock_guard subscribers_lock(state.subscribers_mutex);
        auto [sender, receiving] = new_subscriber_channel(std::move(on_message));
        snapshot = bridge_snapshot_text(state.data);
        state.subscribers.push_back(std::move(sender));
        receiver.emplace(std::move(receiving));
    }
    std::string first(kStreamHead);
    first += event_frame("{\"payload\":" + snapshot + ",\"type\":\"snapshot\"}");
    return EventStream{std::move(first), std::move(*receiver)};
}

std::string quota_reply(QuotaCall call, const SummaryResult& summary) {
    if (summary) return json_response("200 OK", *summary);
    if (call.as_tool) return tool_error(summary.error());
    return json_response("500 Internal Server Error",
                         Json{{"error", "quota store unavailable"}, {"ok", false}});
}

bool runs_on_worker(const BridgeRequest& request) {
    if (request.method == "POST") return split_target(request.request_target).path == "/api/mcp";
    if (request.method != "GET") return false;
    std::string_view path = split_target(request.request_target).path;
    return path != "/api/state" && path != "/api/quotas" && path != "/events";
}

std::string_view asset_content_type(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js") || name.ends_with(".mjs"))
        return "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".webp")) return "image/webp";
    if (name.ends_with(".json")) return "application/json; charset=utf-8";
    return "application/octet-stream";
}

std::string event_frame(std::string_view message) {
    std::string frame;
    frame.reserve(message.size() + 8);
    frame.append("data: ").append(message).append("\n\n");
    return frame;
}

Reply route_request(const ServerContext& context, const BridgeRequest& request) {
    std::string_view path = split_target(request.request_target).path;
    const std::string& method = request.method;
    if (method == "POST" && path == "/api/mcp") return serve_tool_call(context, request);
    if (method == "GET" && path == "/api/state")
        return http_response("200 OK", kJsonType, read_bridge_snapshot_text(*context.state));
    if (method == "GET" && path == "/api/quotas") return QuotaCall{false};
    if (method == "GET") return serve_asset(context, path);
    return not_found();
}

}  // namespace nimbalo::bridge
