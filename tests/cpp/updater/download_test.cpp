#include "updater/download.hpp"

#include <gtest/gtest.h>

namespace nimbalo::updater {
namespace {

config::UpdaterSettings settings() {
    config::UpdaterSettings s;
    s.official_origin = "https://dl.example.com";
    s.github_origin = "https://github.com/";
    s.release_repo = "owner/app";
    s.mirror_prefixes = {"https://mirror-a.example/", "https://mirror-b.example/"};
    return s;
}

TEST(DownloadCandidates, OneUrlBehindEveryRouteThatCanReachIt) {
    const auto s = settings();
    const UpdateRoute official = UpdateRoute::official(), github = UpdateRoute::github();
    const UpdateRoute a = UpdateRoute::mirror("https://mirror-a.example/");
    const UpdateRoute b = UpdateRoute::mirror("https://mirror-b.example/");
    const std::vector<UpdateRoute> routes = {official, a, b, github};
    const std::string gh = "https://github.com/owner/app/releases/download/v1.7.0/n.tar.gz";
    struct Row {
        const char* what;
        std::vector<UpdateRoute> routes;
        std::string url;
        std::vector<DownloadCandidate> expected;
    };
    const std::vector<Row> rows = {
        {"official releases form: the GitHub twin through every other route",
         routes,
         "https://dl.example.com/releases/v1.7.0/n.tar.gz",
         {{official, "https://dl.example.com/releases/v1.7.0/n.tar.gz"},
          {a, "https://mirror-a.example/" + gh},
          {b, "https://mirror-b.example/" + gh},
          {github, gh}}},
        {"preferred mirror B goes first after the official file",
         {b, official, a, github},
         "https://dl.example.com/releases/v1.7.0/n.tar.gz",
         {{official, "https://dl.example.com/releases/v1.7.0/n.tar.gz"},
          {b, "https://mirror-b.example/" + gh},
          {a, "https://mirror-a.example/" + gh},
          {github, gh}}},
        {"a query disables the twins",
         routes,
         "https://dl.example.com/releases/v1.7.0/n.tar.gz?sig=1",
         {{official, "https://dl.example.com/releases/v1.7.0/n.tar.gz?sig=1"}}},
        {"a folder below the tag",
         routes,
         "https://dl.example.com/releases/v1.7.0/linux/n.tar.gz",
         {{official, "https://dl.example.com/releases/v1.7.0/linux/n.tar.gz"}}},
        {"a dot-dot tag",
         routes,
         "https://dl.example.com/releases/../n.tar.gz",
         {{official, "https://dl.example.com/releases/../n.tar.gz"}}},
        {"an official file of another form",
         routes,
         "https://dl.example.com/latest/n.tar.gz",
         {{official, "https://dl.example.com/latest/n.tar.gz"}}},
        {"a proxied GitHub URL: every mirror, GitHub direct, never the official server",
         routes,
         "https://proxy.example/" + gh,
         {{a, "https://mirror-a.example/" + gh},
          {b, "https://mirror-b.example/" + gh},
          {github, gh}}},
        {"another https host: one candidate, unchanged",
         routes,
         "https://cdn.example.net/n.tar.gz",
         {{github, "https://cdn.example.net/n.tar.gz"}}},
        {"plain http is no candidate", routes, "http://cdn.example.net/n.tar.gz", {}},
        {"an http proxy in front of GitHub is not stripped, and http is refused",
         routes,
         "http://proxy.example/" + gh,
         {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(download_candidates(s, row.routes, row.url), row.expected) << row.what;
    }
}

}  // namespace
}  // namespace nimbalo::updater
