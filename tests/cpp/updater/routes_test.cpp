#include "updater/routes.hpp"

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

const UpdateRoute kOfficial = UpdateRoute::official();
const UpdateRoute kA = UpdateRoute::mirror("https://mirror-a.example/");
const UpdateRoute kB = UpdateRoute::mirror("https://mirror-b.example/");
const UpdateRoute kGitHub = UpdateRoute::github();

TEST(UpdateRouteList, OrderWithoutRepeats) {
    const auto s = settings();
    struct Row {
        const char* what;
        std::optional<UpdateRoute> preferred;
        std::optional<std::string> custom;
        std::vector<UpdateRoute> expected;
    };
    const std::vector<Row> rows = {
        {"default", {}, {}, {kOfficial, kA, kB, kGitHub}},
        {"preferred mirror B", kB, {}, {kB, kOfficial, kA, kGitHub}},
        {"preferred GitHub", kGitHub, {}, {kGitHub, kOfficial, kA, kB}},
        {"custom mirror of another host",
         {},
         "https://my.mirror.example/gh",
         {UpdateRoute::mirror("https://my.mirror.example/gh/"), kOfficial, kA, kB, kGitHub}},
        {"custom trimmed of Unicode spaces",
         {},
         "\u3000 https://my.mirror.example \n",
         {UpdateRoute::mirror("https://my.mirror.example/"), kOfficial, kA, kB, kGitHub}},
        {"empty custom", {}, "", {kOfficial, kA, kB, kGitHub}},
        {"custom over http", {}, "http://my.mirror.example/", {kOfficial, kA, kB, kGitHub}},
        {"custom with a space inside",
         {},
         "https://my.mirror .example/",
         {kOfficial, kA, kB, kGitHub}},
        {"custom with a backslash",
         {},
         "https://my.mirror.example\\x/",
         {kOfficial, kA, kB, kGitHub}},
        {"custom that does not parse", {}, "https://[::1/path/", {kOfficial, kA, kB, kGitHub}},
        {"custom is the official origin",
         kB,
         "https://dl.example.com",
         {kB, kOfficial, kA, kGitHub}},
        {"custom is an official path",
         {},
         "https://dl.example.com/x/",
         {kOfficial, kA, kB, kGitHub}},
        {"custom is mirror A without slash",
         {},
         "https://mirror-a.example",
         {kA, kOfficial, kB, kGitHub}},
        {"custom equals the preferred route",
         kA,
         "https://mirror-a.example/",
         {kA, kOfficial, kB, kGitHub}},
        {"custom behind a preferred route",
         kGitHub,
         "https://mirror-b.example",
         {kGitHub, kB, kOfficial, kA}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(update_route_list(s, r.preferred, r.custom), r.expected) << r.what;
}

TEST(UpdateRouteList, MirrorSettingComesFromTheFirstUsableVariable) {
    struct Row {
        const char* nimbalo;
        const char* tappix;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {nullptr, nullptr, std::nullopt},
        {"", "https://t.example/", ""},
        {"https://n.example/", "https://t.example/", "https://n.example/"},
        {nullptr, "https://t.example/", "https://t.example/"},
        {"\xff\xfe", "https://t.example/", "https://t.example/"},
        {"\xff", "\xc3(", std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(custom_mirror_setting_from(r.nimbalo, r.tappix), r.expected)
            << (r.nimbalo ? r.nimbalo : "(unset)");
}

TEST(UpdateUrls, OfficialDownloadUrl) {
    const auto s = settings();
    struct Row {
        std::string url;
        bool official;
    };
    const std::vector<Row> rows = {
        {"https://dl.example.com", true},
        {"https://dl.example.com/", true},
        {"https://dl.example.com/v1.7.0/app.tar.gz", true},
        {"https://dl.example.com:443/x", false},
        {"https://dl.example.com.evil.example/x", false},
        {"https://dl.example.comx/x", false},
        {"https://dl.example.com@evil.example/x", false},
        {"https://user@dl.example.com/x", false},
        {"http://dl.example.com/x", false},
        {"https://dl.example.com/a b", false},
        {"https://dl.example.com/a\\b", false},
        {"https://dl.example.com/a\x7f", false},
    };
    for (const auto& r : rows) EXPECT_EQ(is_official_download_url(s, r.url), r.official) << r.url;
}

TEST(UpdateUrls, PrefixesAndRouteUrls) {
    const auto s = settings();
    const std::string gh = "https://github.com/owner/app/releases/download/v1/app.tar.gz";
    struct Row {
        const char* what;
        std::string actual;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"slash added", with_trailing_slash("https://m.example"), "https://m.example/"},
        {"slash kept", with_trailing_slash("https://m.example/"), "https://m.example/"},
        {"empty stays empty", with_trailing_slash(""), ""},
        {"plain GitHub URL kept", strip_mirror_prefix(s, gh), gh},
        {"one proxy removed", strip_mirror_prefix(s, "https://mirror-a.example/" + gh), gh},
        {"two proxies removed",
         strip_mirror_prefix(s, "https://mirror-a.example/https://mirror-b.example/" + gh), gh},
        {"not https: unchanged", strip_mirror_prefix(s, "http://m.example/" + gh),
         "http://m.example/" + gh},
        {"official URL on a mirror route",
         route_url(s, "https://mirror-a.example/", "https://dl.example.com/x.tar.gz"),
         "https://dl.example.com/x.tar.gz"},
        {"GitHub URL on a mirror route", route_url(s, "https://mirror-a.example", gh),
         "https://mirror-a.example/" + gh},
        {"proxied URL moved to another mirror",
         route_url(s, "https://mirror-b.example/", "https://mirror-a.example/" + gh),
         "https://mirror-b.example/" + gh},
        {"proxied URL on the GitHub route", route_url(s, "", "https://mirror-a.example/" + gh), gh},
        {"foreign URL left alone", route_url(s, "https://mirror-a.example/", "https://x.example/a"),
         "https://x.example/a"},
        {"official manifest", manifest_url(s, kOfficial),
         "https://dl.example.com/latest/latest.json"},
        {"mirror manifest", manifest_url(s, kB),
         "https://mirror-b.example/https://github.com/owner/app/releases/latest/download/"
         "latest.json"},
        {"GitHub manifest", manifest_url(s, kGitHub),
         "https://github.com/owner/app/releases/latest/download/latest.json"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.what;
}

TEST(UpdateUrls, RouteLabels) {
    EXPECT_EQ(route_label(kOfficial), "官方专线");
    EXPECT_EQ(route_label(kA), "镜像加速");
    EXPECT_EQ(route_label(kGitHub), "GitHub 直连");
}

}  // namespace
}  // namespace nimbalo::updater
