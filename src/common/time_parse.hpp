#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/app.hpp"

namespace nimbalo {

// RFC 3339 timestamp to epoch milliseconds (none for malformed text, instants before the epoch,
// or values that overflow).
std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text);

// The `sinceMs` argument of the usage and quota commands: a non-negative 64-bit integer, else
// the shell's invalid-argument text.
std::expected<std::uint64_t, std::string> parse_since_ms_arg(const shell::CommandCall& call);

}  // namespace nimbalo
