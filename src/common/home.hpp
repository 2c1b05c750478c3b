#pragma once
#include <filesystem>
#include <optional>

namespace nimbalo {

// The user's home folder from HOME, else USERPROFILE; none when neither is set and non-empty.
std::optional<std::filesystem::path> home_dir();

}  // namespace nimbalo
