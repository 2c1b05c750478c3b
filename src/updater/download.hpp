#pragma once
// Where a release archive can be downloaded from: the manifest's URL and the same file behind
// every route, in route order, without repeats.
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "updater/routes.hpp"

namespace nimbalo::updater {

struct DownloadCandidate {
    UpdateRoute route;  // only names the way in log lines
    std::string url;
    bool operator==(const DownloadCandidate&) const = default;
};

// `url`: the archive URL of the manifest; `routes`: update_route_list with the route that found
// the release first. Only https URLs are candidates.
std::vector<DownloadCandidate> download_candidates(const config::UpdaterSettings& settings,
                                                   const std::vector<UpdateRoute>& routes,
                                                   std::string_view url);

}  // namespace nimbalo::updater
