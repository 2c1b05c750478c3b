#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace nimbalo {

// The user's home folder from HOME, else USERPROFILE; none when neither is set and non-empty.
std::optional<std::filesystem::path> home_dir();

// The application data folder: $XDG_DATA_HOME/<identifier> (default ~/.local/share/<identifier>);
// none when neither XDG_DATA_HOME nor the home folder is known.
std::optional<std::filesystem::path> app_data_dir(const std::string& identifier);

}  // namespace nimbalo
