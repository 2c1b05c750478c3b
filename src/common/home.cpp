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

std::filesystem::path config_home(const std::filesystem::path& home) {
    const char* value = std::getenv("XDG_CONFIG_HOME");
    if (value != nullptr && *value != '\0') {
        std::filesystem::path p(value);
        if (p.is_absolute()) return p;
    }
    return home / ".config";
}

std::filesystem::path app_config_dir(const std::filesystem::path& home) {
    return home / ".config" / "nimbalo";
}

std::optional<std::filesystem::path> app_data_dir(const std::string& identifier) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data != '\0' && std::filesystem::path(data).is_absolute())
        return std::filesystem::path(data) / identifier;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local/share" / identifier;
}

}  // namespace nimbalo
