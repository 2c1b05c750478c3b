#include "mcp/server.hpp"

namespace nimbalo::mcp {

std::optional<Json> handle_mcp_request(std::string_view line) {
    Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id")) return std::nullopt;
    return Json{{"jsonrpc", "2.0"},
                {"id", request["id"]},
                {"error", {{"code", -32601}, {"message", "Method not found"}}}};
}

}  // namespace nimbalo::mcp
