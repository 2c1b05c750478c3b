#pragma once
// JSON toolkit. `Json` keeps object keys sorted (events, bridge, MCP); `OrderedJson` keeps
// declared order (stored records). Whole floats are written with ".0".
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace nimbalo {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact text; non-finite numbers are written as null.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);
// Two-space pretty text, as stored files are written.
std::string to_pretty(const OrderedJson& value);
std::string to_pretty(const Json& value);

// Arrays and objects nested deeper than this are refused by both readers below. Every JSON text
// from outside the process goes through them, so a value held here is always shallow enough to
// copy and write recursively.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Lenient parse: any valid JSON document (duplicate keys: last wins).
std::expected<Json, std::string> parse_json(std::string_view text);
// Strict parse: rejects duplicate object keys, trailing content, and invalid UTF-8.
std::expected<OrderedJson, std::string> parse_json_strict(std::string_view text);
// The same, except that a key repeated in the top-level object replaces the earlier value (in
// the earlier position); repeats anywhere deeper are still refused.
std::expected<OrderedJson, std::string> parse_json_strict_top_level_last_wins(
    std::string_view text);

}  // namespace nimbalo
