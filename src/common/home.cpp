#include "common/home.hpp"

#include <cstdlib>

namespace nimbalo {

std::optional<std::filesystem::path> home_dir() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::filesystem::path(value);
    }
    return std::nullopt;
}

}  // namespace nimbalo
