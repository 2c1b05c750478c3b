#include "common/time_parse.hpp"
#include "shell/commands.hpp"

namespace nimbalo {

std::expected<std::uint64_t, std::string> parse_since_ms_arg(const shell::CommandCall& call) {
    return shell::args::unsigned_integer(call, "sinceMs");
}

}  // namespace nimbalo
