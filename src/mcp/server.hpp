#pragma once
// The MCP server of the --mcp mode: JSON-RPC 2.0 requests, one per line, answered one at a time;
// every tool call is forwarded to the running application's bridge.
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace nimbalo::mcp {

// One trimmed, non-empty request line in; the reply to write back, or none (notifications and
// requests without an id).
std::optional<Json> handle_mcp_request(std::string_view line);

// The seven tool descriptors offered by tools/list.
Json mcp_tool_list();

}  // namespace nimbalo::mcp
