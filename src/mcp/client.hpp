#pragma once
// The MCP mode's client of the running application's bridge: finds the bridge through the
// endpoint files, posts one tool call to /api/mcp and turns the reply into a value or a text.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.hpp"

namespace nimbalo::mcp {

// Each a deadline for its whole step: a bridge that trickles its reply cannot hold the call
// (and the MCP loop behind it) past them.
struct BridgeClientLimits {
    std::chrono::milliseconds connect{350};  // per candidate
    std::chrono::milliseconds write{2000};   // the whole request
    std::chrono::milliseconds read{3000};    // the whole reply
};

std::expected<Json, std::string> call_bridge_tool(std::string_view tool, const Json& args,
                                                  const BridgeClientLimits& limits = {});

// Head and body of a raw reply, split at the first CR LF CR LF.
std::optional<std::pair<std::string, std::string>> split_http_response(std::string_view reply);

// The 32 lowercase hex digits of a UUID written in any of its four usual text forms.
std::optional<std::string> parse_uuid_hex(std::string_view text);

}  // namespace nimbalo::mcp
