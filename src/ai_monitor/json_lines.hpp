#pragma once
// Lenient lookups in JSON lines of other tools' logs: a missing key or another type is absent.
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace nimbalo::ai_monitor {

// Parses one log line; a discarded value when it is not JSON.
Json parse_log_line(std::string_view line);
// The value at a JSON pointer ("/message/content"), or null when absent.
const Json* json_at(const Json& value, const char* pointer);
// The string at a JSON pointer, or empty when absent or not a string.
std::string_view json_string_at(const Json& value, const char* pointer);

}  // namespace nimbalo::ai_monitor
