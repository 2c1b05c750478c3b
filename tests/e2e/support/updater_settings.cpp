// Linked only into the program the end-to-end suites run (nimbalo_e2e): NIMBALO_TEST_UPDATER
// names a JSON file that points that program's updater at the suite's own servers:
// {"officialOrigin", "githubOrigin", "releaseRepo", "mirrorPrefixes", "pubkey", "caFile",
// "connectTo"} (every key optional). The release program has no such variable.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json.hpp"
#include "updater/check.hpp"

namespace nimbalo::updater {
namespace {

std::expected<void, std::string> read_test_settings(config::UpdaterSettings& settings,
                                                    FetchOptions& options) {
    const char* file = std::getenv("NIMBALO_TEST_UPDATER");
    if (!file || !*file) return {};
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return std::unexpected("NIMBALO_TEST_UPDATER: cannot read " + std::string(file));
    auto doc = parse_json_strict(text.str());
    if (!doc || !doc->is_object())
        return std::unexpected("NIMBALO_TEST_UPDATER: not a JSON object: " + std::string(file));
    try {
        auto text_of = [&](const char* key, std::string& out) {
            if (doc->contains(key)) out = doc->at(key).get<std::string>();
        };
        text_of("officialOrigin", settings.official_origin);
        text_of("githubOrigin", settings.github_origin);
        text_of("releaseRepo", settings.release_repo);
        text_of("pubkey", settings.pubkey);
        text_of("caFile", options.ca_file);
        if (doc->contains("mirrorPrefixes"))
            settings.mirror_prefixes = doc->at("mirrorPrefixes").get<std::vector<std::string>>();
        if (doc->contains("connectTo"))
            options.connect_to = doc->at("connectTo").get<std::vector<std::string>>();
    } catch (const std::exception& e) {
        return std::unexpected("NIMBALO_TEST_UPDATER: " + std::string(e.what()));
    }
    return {};
}

// Before main: the service is made while the application is assembled.
const bool installed = (set_updater_settings_override(read_test_settings), true);

}  // namespace
}  // namespace nimbalo::updater
