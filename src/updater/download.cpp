#include "updater/download.hpp"

#include <algorithm>

#include "updater/url.hpp"

namespace nimbalo::updater {

namespace {

// The GitHub release URL of an official "/releases/<tag>/<file>" URL, or empty.
std::string github_twin(const config::UpdaterSettings& settings, std::string_view url) {
    const std::string head = settings.official_origin + "/releases/";
    if (!url.starts_with(head)) return {};
    std::string_view rest = url.substr(head.size());
    if (rest.find_first_of("?#") != std::string_view::npos) return {};
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view tag = rest.substr(0, slash), file = rest.substr(slash + 1);
    if (tag.empty() || file.empty() || file.find('/') != std::string_view::npos) return {};
    for (std::string_view part : {tag, file})
        if (part == "." || part == "..") return {};
    return settings.github_origin + settings.release_repo + "/releases/download/" +
           std::string(tag) + "/" + std::string(file);
}

}  // namespace

std::vector<DownloadCandidate> download_candidates(const config::UpdaterSettings& settings,
                                                   const std::vector<UpdateRoute>& routes,
                                                   std::string_view url) {
    std::vector<DownloadCandidate> out;
    auto add = [&](const UpdateRoute& route, std::string candidate) {
        auto parts = parse_url(candidate);
        if (has_unsafe_url_byte(candidate) || !parts || parts->scheme != "https") return;
        bool seen = std::ranges::any_of(out, [&](const auto& c) { return c.url == candidate; });
        if (!seen) out.push_back({route, std::move(candidate)});
    };
    // Every route but the official server, for a file on GitHub.
    auto through_routes = [&](const std::string& github_url) {
        for (const UpdateRoute& route : routes) {
            if (route.kind == UpdateRoute::Kind::Mirror)
                add(route, route_url(settings, route.prefix, github_url));
            else if (route.kind == UpdateRoute::Kind::GitHub)
                add(route, github_url);
        }
    };
    if (is_official_download_url(settings, url)) {
        add(UpdateRoute::official(), std::string(url));
        if (std::string twin = github_twin(settings, url); !twin.empty()) through_routes(twin);
        return out;
    }
    std::string stripped = strip_mirror_prefix(settings, url);
    if (stripped.starts_with(settings.github_origin))
        through_routes(stripped);
    else
        add(UpdateRoute::github(), std::move(stripped));
    return out;
}

}  // namespace nimbalo::updater
