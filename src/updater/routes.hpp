#pragma once
// The ways of reaching release files (official server, mirrors, GitHub) and the URL rules that
// put a release URL behind each of them. Pure functions of the build's updater settings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"

namespace nimbalo::updater {

struct UpdateRoute {
    enum class Kind { Official, Mirror, GitHub };
    Kind kind = Kind::Official;
    std::string prefix;  // Mirror only: a URL prefix ending in "/"
    bool operator==(const UpdateRoute&) const = default;

    static UpdateRoute official() { return {Kind::Official, {}}; }
    static UpdateRoute mirror(std::string prefix) { return {Kind::Mirror, std::move(prefix)}; }
    static UpdateRoute github() { return {Kind::GitHub, {}}; }
};

// What the user sees as the source of an answer: "官方专线", "镜像加速", "GitHub 直连".
std::string_view route_label(const UpdateRoute& route);

// The user's mirror from NIMBALO_UPDATE_MIRROR, else TAPPIX_UPDATE_MIRROR; a variable counts when
// it is set and valid UTF-8 (even when empty). The two values are passed in (null: unset).
std::optional<std::string> custom_mirror_setting_from(const char* nimbalo, const char* tappix);
// The same from this process's environment, read afresh.
std::optional<std::string> custom_mirror_setting();

std::vector<UpdateRoute> update_route_list(const config::UpdaterSettings& settings,
                                           const std::optional<UpdateRoute>& preferred,
                                           const std::optional<std::string>& custom);

bool is_official_download_url(const config::UpdaterSettings& settings, std::string_view url);
// Removes a proxy prefix in front of a GitHub URL.
std::string strip_mirror_prefix(const config::UpdaterSettings& settings, std::string_view url);
std::string with_trailing_slash(std::string_view text);
// `prefix`: the mirror prefix of a Mirror route, empty for the other kinds.
std::string route_url(const config::UpdaterSettings& settings, std::string_view prefix,
                      std::string_view url);
std::string manifest_url(const config::UpdaterSettings& settings, const UpdateRoute& route);

}  // namespace nimbalo::updater
