#pragma once
// The release manifest (`latest.json`) and the check that asks the routes for it one after
// another until one answers.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config/app_context.hpp"
#include "updater/fetch.hpp"
#include "updater/routes.hpp"

namespace nimbalo::updater {

// {"version": "1.7.0", "notes": "...", "pub_date": "...",
//  "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
struct ReleaseManifest {
    config::SemVer version;  // parsed strictly; its text is safe in a file name
    std::optional<std::string> notes;
    std::string url;        // the archive of this platform, https
    std::string signature;  // minisign signature text of the archive
};

inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// The manifest's platform key of this build ("linux-x86_64", "linux-aarch64").
std::string_view platform_key();

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view body,
                                                                   std::string_view platform);

// Semantic Versioning precedence: negative, zero or positive; build metadata is ignored.
int compare_versions(const config::SemVer& a, const config::SemVer& b);

// The file name a release archive is signed under: "<package>-<version>-<platform>.tar.gz"
// ("nimbalo-1.7.0-linux-x86_64.tar.gz"). The manifest is not signed, so the signature's trusted
// comment must name this file for the version the manifest offers: an older archive, however
// genuine, is never taken for a newer release.
std::string release_archive_name(std::string_view package, const config::SemVer& version,
                                 std::string_view platform);

// The "file:" field of a minisign trusted comment ("timestamp:<t>\tfile:<name>[\thashed]");
// none when there is no such field or more than one.
std::optional<std::string> signed_file_name(std::string_view comment);

struct ManifestFound {
    ReleaseManifest release;
    UpdateRoute route;
};
struct ManifestNone {
    UpdateRoute route;
};
struct ManifestFailure {
    std::string text;         // the error of the last route that failed
    bool timed_out = false;   // that error was a time-out
    bool no_release = false;  // every route asked answered 404: nothing is published yet
    bool invalid = false;     // a route answered with a manifest that is not a valid one
};
using ManifestOutcome = std::variant<ManifestFound, ManifestNone, ManifestFailure>;

// Asks each route of update_route_list(settings, none, custom) in turn (3 s for the official
// server, 6 s for the others); the first route that answers decides. Each failed route writes
// one "[updater]" line to standard error.
ManifestOutcome fetch_update_manifest(Fetcher& fetcher, const config::UpdaterSettings& settings,
                                      const config::SemVer& current,
                                      const std::optional<std::string>& custom);

}  // namespace nimbalo::updater
