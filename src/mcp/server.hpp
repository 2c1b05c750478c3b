#pragma once
// The MCP server of the `--mcp` mode: one JSON-RPC request line in, the reply out.
#include <optional>
#include <string_view>

#include "common/json.hpp"

namespace nimbalo::mcp {

// `line` is one trimmed, non-empty line of standard input. Returns the reply to write, or
// nothing (notifications).
std::optional<Json> handle_mcp_request(std::string_view line);

}  // namespace nimbalo::mcp
