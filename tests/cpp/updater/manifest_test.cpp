#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <map>

#include "updater/table_fetcher.hpp"

namespace nimbalo::updater {
namespace {

using namespace std::chrono_literals;

config::UpdaterSettings settings() {
    config::UpdaterSettings s;
    s.official_origin = "https://dl.example.com";
    s.github_origin = "https://github.com/";
    s.release_repo = "owner/app";
    s.mirror_prefixes = {"https://mirror-a.example/", "https://mirror-b.example/"};
    return s;
}

config::SemVer version(std::string_view text) {
    return config::parse_semver(text).value();
}

std::string manifest_with(std::string_view v, std::string_view url, std::string_view sig,
                          std::string_view notes = "") {
    return R"({"version":")" + std::string(v) + "\"" + std::string(notes) + R"(,"platforms":{")" +
           std::string(platform_key()) + R"(":{"url":")" + std::string(url) + R"(","signature":")" +
           std::string(sig) + R"("}}})";
}

std::string manifest(std::string_view v) {
    return manifest_with(v, "https://dl.example.com/a.tar.gz", "sig", R"(,"notes":"- fix")");
}

using testing::TableFetcher;

const std::string kOfficialUrl = "https://dl.example.com/latest/latest.json";
const std::string kGitHubUrl = "https://github.com/owner/app/releases/latest/download/latest.json";
const std::string kMirrorA = "https://mirror-a.example/" + kGitHubUrl;
const std::string kMirrorB = "https://mirror-b.example/" + kGitHubUrl;

FetchResponse status(long code, std::string body = "") {
    return {code, std::move(body)};
}

TEST(ReleaseManifest, ParsesStrictlyAndRefusesUnsafeValues) {
    auto with = [](std::string_view v, std::string_view url, std::string_view sig) {
        return manifest_with(v, url, sig);
    };
    struct Row {
        const char* what;
        std::string body;
        bool ok;
    };
    const std::vector<Row> rows = {
        {"plain", with("1.7.0", "https://x.example/a.tar.gz", "s"), true},
        {"pre-release and build", with("2.0.0-rc.1+b5", "https://x.example/a", "s"), true},
        {"leading v", with("v1.7.0", "https://x.example/a", "s"), false},
        {"path in the version", with("1.7.0/../../x", "https://x.example/a", "s"), false},
        {"slash in build metadata", with("1.7.0+a/b", "https://x.example/a", "s"), false},
        {"leading zero", with("1.07.0", "https://x.example/a", "s"), false},
        {"two parts", with("1.7", "https://x.example/a", "s"), false},
        {"http download", with("1.7.0", "http://x.example/a", "s"), false},
        {"download URL that does not parse", with("1.7.0", "https://[::1/a", "s"), false},
        {"empty signature", with("1.7.0", "https://x.example/a", ""), false},
        {"other platform only",
         R"({"version":"1.7.0","platforms":{"windows-x86_64":{"url":"https://x.example/a","signature":"s"}}})",
         false},
        {"duplicate key", R"({"version":"1.7.0","version":"9.0.0","platforms":{}})", false},
        {"trailing text", with("1.7.0", "https://x.example/a", "s") + "x", false},
        {"not an object", "[]", false},
        {"deep nesting", std::string(600, '[') + std::string(600, ']'), false},
        {"notes not text", R"({"version":"1.7.0","notes":5,"platforms":{}})", false},
    };
    for (const auto& r : rows) {
        auto parsed = parse_release_manifest(r.body, platform_key());
        EXPECT_EQ(parsed.has_value(), r.ok) << r.what << (parsed ? "" : ": " + parsed.error());
    }
    auto full = parse_release_manifest(manifest("1.7.0"), platform_key());
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->version.to_string(), "1.7.0");
    EXPECT_EQ(full->notes, "- fix");
    EXPECT_EQ(full->url, "https://dl.example.com/a.tar.gz");
    EXPECT_EQ(full->signature, "sig");
}

TEST(ReleaseManifest, VersionPrecedence) {
    const std::vector<std::pair<const char*, const char*>> ascending = {
        {"1.6.11", "1.7.0"},
        {"1.6.9", "1.6.11"},
        {"1.9.0", "1.10.0"},
        {"2.0.0-rc.1", "2.0.0"},
        {"2.0.0-alpha", "2.0.0-alpha.1"},
        {"2.0.0-alpha.1", "2.0.0-alpha.beta"},
        {"2.0.0-beta.2", "2.0.0-beta.11"},
        {"2.0.0-rc.1", "2.0.0-rc.2"},
    };
    for (auto [low, high] : ascending) {
        EXPECT_LT(compare_versions(version(low), version(high)), 0) << low << " < " << high;
        EXPECT_GT(compare_versions(version(high), version(low)), 0) << high << " > " << low;
    }
    EXPECT_EQ(compare_versions(version("1.7.0+b1"), version("1.7.0+b2")), 0);
}

TEST(ReleaseManifest, TheSignedFileNameOfATrustedComment) {
    const struct Row {
        const char* comment;
        std::optional<std::string> name;
    } rows[] = {
        {"timestamp:1700000000\tfile:nimbalo-1.7.0-linux-x86_64.tar.gz",
         "nimbalo-1.7.0-linux-x86_64.tar.gz"},
        {"timestamp:1700000000\tfile:nimbalo-1.7.0-linux-x86_64.tar.gz\thashed",
         "nimbalo-1.7.0-linux-x86_64.tar.gz"},
        {"file:a b.tar.gz", "a b.tar.gz"},
        {"timestamp:1700000000", std::nullopt},
        {"timestamp:1700000000 file:x.tar.gz", std::nullopt},
        {"file:x.tar.gz\tfile:y.tar.gz", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(signed_file_name(r.comment), r.name) << r.comment;
    EXPECT_EQ(release_archive_name("nimbalo", version("2.0.0-rc.1"), "linux-aarch64"),
              "nimbalo-2.0.0-rc.1-linux-aarch64.tar.gz");
}

TEST(ManifestCheck, FirstAnsweringRouteDecides) {
    const auto s = settings();
    const auto current = version("1.6.11");
    struct Row {
        const char* what;
        std::map<std::string, std::expected<FetchResponse, FetchError>> answers;
        std::string expected;  // "found <version> <label>", "none <label>" or "failure ..."
        std::size_t routes_asked;
    };
    const std::vector<Row> rows = {
        {"official offers a release",
         {{kOfficialUrl, status(200, manifest("1.7.0"))}},
         "found 1.7.0 官方专线",
         1},
        {"official says up to date while GitHub has more",
         {{kOfficialUrl, status(200, manifest("1.6.11"))},
          {kGitHubUrl, status(200, manifest("9.0.0"))}},
         "none 官方专线",
         1},
        {"older release is no update",
         {{kOfficialUrl, status(200, manifest("1.6.11-rc.1"))}},
         "none 官方专线",
         1},
        {"404 first, manifest on the second route",
         {{kOfficialUrl, status(404)}, {kMirrorA, status(200, manifest("1.7.0"))}},
         "found 1.7.0 镜像加速",
         2},
        {"broken manifest, then GitHub",
         {{kOfficialUrl, status(200, "{")},
          {kMirrorA, status(500)},
          {kMirrorB, status(403)},
          {kGitHubUrl, status(200, manifest("1.8.0"))}},
         "found 1.8.0 GitHub 直连",
         4},
        {"every route 404",
         {{kOfficialUrl, status(404)},
          {kMirrorA, status(404)},
          {kMirrorB, status(404)},
          {kGitHubUrl, status(404)}},
         "failure no-release",
         4},
        {"404 and a refused connection",
         {{kOfficialUrl, status(404)}, {kMirrorA, status(404)}, {kMirrorB, status(404)}},
         "failure error Connection refused",
         4},
        {"every route times out",
         {{kOfficialUrl, std::unexpected(FetchError{"Operation timed out", true})},
          {kMirrorA, std::unexpected(FetchError{"Operation timed out", true})},
          {kMirrorB, std::unexpected(FetchError{"Operation timed out", true})},
          {kGitHubUrl, std::unexpected(FetchError{"Operation timed out", true})}},
         "failure timeout Operation timed out",
         4},
    };
    for (const auto& r : rows) {
        TableFetcher fetcher(r.answers);
        auto outcome = fetch_update_manifest(fetcher, s, current, std::nullopt);
        std::string got;
        if (auto* found = std::get_if<ManifestFound>(&outcome))
            got = "found " + found->release.version.to_string() + " " +
                  std::string(route_label(found->route));
        else if (auto* none = std::get_if<ManifestNone>(&outcome))
            got = "none " + std::string(route_label(none->route));
        else {
            auto& f = std::get<ManifestFailure>(outcome);
            got = f.no_release
                      ? "failure no-release"
                      : std::string("failure ") + (f.timed_out ? "timeout " : "error ") + f.text;
        }
        EXPECT_EQ(got, r.expected) << r.what;
        EXPECT_EQ(fetcher.asked().size(), r.routes_asked) << r.what;
    }
}

TEST(ManifestCheck, ACheckThatNoRouteAnswersWritesOneLine) {
    const auto s = settings();
    const auto current = version("1.6.11");
    struct Row {
        const char* what;
        std::map<std::string, std::expected<FetchResponse, FetchError>> answers;
        std::string log;
    };
    const std::vector<Row> rows = {
        {"offline: every route fails to resolve", {},
         "[updater] no route answered the update check: '官方专线' Connection refused; '镜像加速' "
         "Connection refused; '镜像加速' Connection refused; 'GitHub 直连' Connection refused\n"},
        {"a 404 and time-outs",
         {{kOfficialUrl, status(404)},
          {kMirrorA, std::unexpected(FetchError{"Operation timed out", true})},
          {kMirrorB, std::unexpected(FetchError{"Could not resolve host: b", false})},
          {kGitHubUrl, status(500)}},
         "[updater] no route answered the update check: '官方专线' HTTP status 404; '镜像加速' "
         "Operation timed out; '镜像加速' Could not resolve host: b; 'GitHub 直连' HTTP status "
         "500\n"},
        {"an answer after failures: the check worked, nothing is written",
         {{kOfficialUrl, status(404)}, {kMirrorA, status(200, manifest("1.7.0"))}}, ""},
        {"the first route answers", {{kOfficialUrl, status(200, manifest("1.6.11"))}}, ""},
    };
    for (const auto& r : rows) {
        TableFetcher fetcher(r.answers);
        ::testing::internal::CaptureStderr();
        (void)fetch_update_manifest(fetcher, s, current, std::nullopt);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.log) << r.what;
    }
}

TEST(ManifestCheck, EachRouteIsAskedAloneWithItsTimeOut) {
    TableFetcher fetcher;  // every route refuses
    auto outcome =
        fetch_update_manifest(fetcher, settings(), version("1.6.11"), "https://my.mirror.example/");
    ASSERT_TRUE(std::holds_alternative<ManifestFailure>(outcome));
    std::vector<std::pair<std::string, std::chrono::milliseconds>> asked;
    for (const auto& r : fetcher.asked()) asked.emplace_back(r.url, r.timeout);
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> expected = {
        {"https://my.mirror.example/" + kGitHubUrl, 6000ms},
        {kOfficialUrl, 3000ms},
        {kMirrorA, 6000ms},
        {kMirrorB, 6000ms},
        {kGitHubUrl, 6000ms},
    };
    EXPECT_EQ(asked, expected);
}

}  // namespace
}  // namespace nimbalo::updater
