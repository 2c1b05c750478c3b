#include "updater/manifest.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/json.hpp"
#include "updater/url.hpp"

namespace nimbalo::updater {

namespace {

using namespace std::chrono_literals;

bool is_number(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

// One dot-separated pre-release identifier against another.
int compare_identifier(std::string_view a, std::string_view b) {
    bool an = is_number(a), bn = is_number(b);
    if (an && bn) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (an != bn) return an ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

int compare_pre_release(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    while (true) {
        std::size_t da = a.find('.'), db = b.find('.');
        int c = compare_identifier(a.substr(0, da), b.substr(0, db));
        if (c != 0) return c;
        bool end_a = da == std::string_view::npos, end_b = db == std::string_view::npos;
        if (end_a || end_b) return end_a == end_b ? 0 : (end_a ? -1 : 1);
        a = a.substr(da + 1);
        b = b.substr(db + 1);
    }
}

const OrderedJson* member(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// One line for a check that no route answered: every route asked, with what went wrong there.
void log_no_route(const std::vector<std::string>& failures) {
    std::string line = "[updater] no route answered the update check:";
    for (std::size_t i = 0; i < failures.size(); ++i) line += (i ? "; " : " ") + failures[i];
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

int compare_versions(const config::SemVer& a, const config::SemVer& b) {
    const std::uint64_t left[] = {a.major, a.minor, a.patch};
    const std::uint64_t right[] = {b.major, b.minor, b.patch};
    for (int i = 0; i < 3; ++i)
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    return compare_pre_release(a.pre_release, b.pre_release);
}

std::string release_archive_name(std::string_view package, const config::SemVer& version,
                                 std::string_view platform) {
    return std::string(package) + "-" + version.to_string() + "-" + std::string(platform) +
           ".tar.gz";
}

std::optional<std::string> signed_file_name(std::string_view comment) {
    constexpr std::string_view kFile = "file:";
    std::optional<std::string> name;
    while (true) {
        std::size_t tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with(kFile)) {
            if (name) return std::nullopt;
            name = std::string(field.substr(kFile.size()));
        }
        if (tab == std::string_view::npos) break;
        comment.remove_prefix(tab + 1);
    }
    return name;
}

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view body,
                                                                   std::string_view platform) {
    if (body.size() > kMaxManifestBytes) return std::unexpected(std::string("manifest too large"));
    auto doc = parse_json_strict(body);
    if (!doc) return std::unexpected("invalid manifest: " + doc.error());
    if (!doc->is_object()) return std::unexpected(std::string("invalid manifest: not an object"));
    ReleaseManifest release;
    const OrderedJson* version = member(*doc, "version");
    if (!version || !version->is_string())
        return std::unexpected(std::string("invalid manifest: no version"));
    auto parsed = config::parse_semver(version->get_ref<const std::string&>());
    if (!parsed) return std::unexpected("invalid manifest: " + parsed.error());
    release.version = std::move(*parsed);
    if (const OrderedJson* notes = member(*doc, "notes"); notes && !notes->is_null()) {
        if (!notes->is_string()) return std::unexpected(std::string("invalid manifest: notes"));
        release.notes = notes->get<std::string>();
    }
    const OrderedJson* platforms = member(*doc, "platforms");
    if (!platforms || !platforms->is_object())
        return std::unexpected(std::string("invalid manifest: no platforms"));
    const OrderedJson* entry = member(*platforms, std::string(platform).c_str());
    if (!entry || !entry->is_object())
        return std::unexpected("the platform " + std::string(platform) +
                               " is not in the manifest's platforms");
    const OrderedJson* url = member(*entry, "url");
    const OrderedJson* signature = member(*entry, "signature");
    if (!url || !url->is_string() || !signature || !signature->is_string() ||
        signature->get_ref<const std::string&>().empty())
        return std::unexpected("invalid manifest: platform " + std::string(platform));
    release.url = url->get<std::string>();
    auto parts = parse_url(release.url);
    if (has_unsafe_url_byte(release.url) || !parts || parts->scheme != "https" ||
        parts->host.empty())
        return std::unexpected(std::string("invalid manifest: the download URL is not https"));
    release.signature = signature->get<std::string>();
    return release;
}

ManifestOutcome fetch_update_manifest(Fetcher& fetcher, const config::UpdaterSettings& settings,
                                      const config::SemVer& current,
                                      const std::optional<std::string>& custom) {
    ManifestFailure failure;
    bool asked = false;
    bool all_not_found = true;
    std::vector<std::string> failures;
    for (const UpdateRoute& route : update_route_list(settings, std::nullopt, custom)) {
        const std::string url = manifest_url(settings, route);
        if (!parse_url(url)) continue;
        asked = true;
        FetchRequest request{url, route.kind == UpdateRoute::Kind::Official ? 3000ms : 6000ms,
                             kMaxManifestBytes};
        auto fail = [&](std::string error, bool timed_out, bool not_found) {
            failures.push_back("'" + std::string(route_label(route)) + "' " + error);
            failure.text = std::move(error);
            failure.timed_out = timed_out;
            all_not_found = all_not_found && not_found;
        };
        auto response = fetcher.get(request);
        if (!response) {
            fail(response.error().text, response.error().timed_out, false);
            continue;
        }
        if (response->status != 200) {
            fail("HTTP status " + std::to_string(response->status), false, response->status == 404);
            continue;
        }
        auto release = parse_release_manifest(response->body, platform_key());
        if (!release) {
            fail(release.error(), false, false);
            failure.invalid = true;
            continue;
        }
        if (compare_versions(release->version, current) > 0)
            return ManifestFound{std::move(*release), route};
        return ManifestNone{route};
    }
    failure.no_release = asked && all_not_found;
    if (failure.text.empty()) failure.text = "更新器初始化失败";
    if (!failures.empty()) log_no_route(failures);
    return failure;
}

}  // namespace nimbalo::updater
