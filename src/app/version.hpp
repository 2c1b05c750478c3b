#pragma once
#include <string_view>

namespace nimbalo::app {

// The product version as a semantic version.
inline constexpr std::string_view kAppVersion = "1.6.11";

}  // namespace nimbalo::app
