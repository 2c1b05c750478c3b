#include "updater/routes.hpp"

#include <algorithm>
#include <cstdlib>

#include "common/text.hpp"
#include "updater/url.hpp"

namespace nimbalo::updater {

namespace {

constexpr std::string_view kHttps = "https://";

std::string_view official_host(const config::UpdaterSettings& settings) {
    std::string_view origin = settings.official_origin;
    return origin.starts_with(kHttps) ? origin.substr(kHttps.size()) : std::string_view();
}

bool contains(const std::vector<UpdateRoute>& routes, const UpdateRoute& route) {
    return std::ranges::find(routes, route) != routes.end();
}

bool contains_kind(const std::vector<UpdateRoute>& routes, UpdateRoute::Kind kind) {
    return std::ranges::any_of(routes, [kind](const UpdateRoute& r) { return r.kind == kind; });
}

std::optional<UpdateRoute> custom_route(const config::UpdaterSettings& settings,
                                        std::string_view setting) {
    std::string_view text = trim_unicode(setting);
    if (text.size() < 8 || !text.starts_with(kHttps) || has_unsafe_url_byte(text))
        return std::nullopt;
    if (is_official_download_url(settings, text)) return UpdateRoute::official();
    auto parts = parse_url(text);
    if (!parts || parts->scheme != "https" || parts->host.empty()) return std::nullopt;
    return UpdateRoute::mirror(with_trailing_slash(text));
}

}  // namespace

std::string_view route_label(const UpdateRoute& route) {
    switch (route.kind) {
        case UpdateRoute::Kind::Official:
            return "官方专线";
        case UpdateRoute::Kind::Mirror:
            return "镜像加速";
        case UpdateRoute::Kind::GitHub:
            return "GitHub 直连";
    }
    return "";
}

std::optional<std::string> custom_mirror_setting_from(const char* nimbalo, const char* tappix) {
    for (const char* value : {nimbalo, tappix})
        if (value != nullptr && is_valid_utf8(value)) return std::string(value);
    return std::nullopt;
}

std::optional<std::string> custom_mirror_setting() {
    return custom_mirror_setting_from(std::getenv("NIMBALO_UPDATE_MIRROR"),
                                      std::getenv("TAPPIX_UPDATE_MIRROR"));
}

std::vector<UpdateRoute> update_route_list(const config::UpdaterSettings& settings,
                                           const std::optional<UpdateRoute>& preferred,
                                           const std::optional<std::string>& custom) {
    std::vector<UpdateRoute> routes;
    routes.reserve(6);
    if (preferred) routes.push_back(*preferred);
    if (custom)
        if (auto route = custom_route(settings, *custom);
            route && !(preferred && *route == *preferred))
            routes.push_back(std::move(*route));
    if (!contains_kind(routes, UpdateRoute::Kind::Official))
        routes.push_back(UpdateRoute::official());
    for (const std::string& prefix : settings.mirror_prefixes) {
        auto route = UpdateRoute::mirror(with_trailing_slash(prefix));
        if (!contains(routes, route)) routes.push_back(std::move(route));
    }
    if (!contains_kind(routes, UpdateRoute::Kind::GitHub)) routes.push_back(UpdateRoute::github());
    return routes;
}

bool is_official_download_url(const config::UpdaterSettings& settings, std::string_view url) {
    const std::string& origin = settings.official_origin;
    if (origin.empty() || has_unsafe_url_byte(url) || !url.starts_with(origin)) return false;
    if (url.size() > origin.size() && url[origin.size()] != '/') return false;
    auto parts = parse_url(url);
    return parts && parts->scheme == "https" && parts->host == official_host(settings) &&
           !parts->has_port && !parts->has_user && !parts->has_password;
}

std::string strip_mirror_prefix(const config::UpdaterSettings& settings, std::string_view url) {
    if (!url.starts_with(kHttps) || settings.github_origin.empty()) return std::string(url);
    std::size_t at = url.find(settings.github_origin, kHttps.size());
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(at));
}

std::string with_trailing_slash(std::string_view text) {
    std::string out(text);
    if (!out.empty() && !out.ends_with('/')) out += '/';
    return out;
}

std::string route_url(const config::UpdaterSettings& settings, std::string_view prefix,
                      std::string_view url) {
    if (is_official_download_url(settings, url)) return std::string(url);
    std::string u = strip_mirror_prefix(settings, url);
    if (!prefix.empty() && u.starts_with(settings.github_origin))
        return with_trailing_slash(prefix) + u;
    return u;
}

std::string manifest_url(const config::UpdaterSettings& settings, const UpdateRoute& route) {
    switch (route.kind) {
        case UpdateRoute::Kind::Official:
            return settings.official_manifest_url();
        case UpdateRoute::Kind::Mirror:
            return route_url(settings, route.prefix, settings.github_manifest_url());
        case UpdateRoute::Kind::GitHub:
            return settings.github_manifest_url();
    }
    return {};
}

}  // namespace nimbalo::updater
