#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace nimbalo {

// The user's home folder from HOME, else USERPROFILE; none when neither is set and non-empty.
std::optional<std::filesystem::path> home_dir();

// The user's configuration folder: $XDG_CONFIG_HOME when set to an absolute path, else
// `home`/.config.
std::filesystem::path config_home(const std::filesystem::path& home);

// The folder of the application's own files (the bridge folder, the quota store, the custom AI
// status file): `home`/.config/nimbalo, wherever XDG_CONFIG_HOME points, so that they always
// lie together.
std::filesystem::path app_config_dir(const std::filesystem::path& home);

// The application data folder: $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is absolute, else
// ~/.local/share/<identifier>; none when neither is known.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier);

}  // namespace nimbalo
