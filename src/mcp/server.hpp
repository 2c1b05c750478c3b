#pragma once
// The MCP server of the --mcp mode: JSON-RPC 2.0 requests, one per line, answered one at a time;
// every tool call is forwarded to the running application's bridge.
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace nimbalo::mcp {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;

// One trimmed, non-empty request line in; the reply to write back, or none (notifications and
// requests without an id). A line that is not JSON gets a parse error, a value that is not an
// object (a batch included) an invalid-request error, both with a null id.
std::optional<Json> handle_mcp_request(std::string_view line);
// The parse-error reply for a line that was never parsed (too long, not UTF-8).
Json parse_error_reply(std::string_view description);

// The seven tool descriptors offered by tools/list.
Json mcp_tool_list();

}  // namespace nimbalo::mcp
