#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbalo {

// RFC 3339 timestamp to epoch milliseconds (none for malformed text, instants before the epoch,
// or values that overflow).
std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace nimbalo
