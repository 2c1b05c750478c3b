#include "updater/links.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/dispatcher.hpp"
#include "build_paths.hpp"
#include "support/running_app.hpp"

namespace nimbalo::updater {
namespace {

using shell::Json;
using shell::Reply;

ExternalLinks test_links() {
    config::UpdaterSettings settings;
    settings.github_origin = "https://github.com/";
    settings.release_repo = "nimbalo-dev/nimbalo";
    return external_links(settings);
}

TEST(ExternalLinkAllowList, WholeAddressesOnly) {
    const auto links = test_links();
    const std::string repo = links.repo_url;
    const std::string pages = links.project_pages_url;
    const std::string site = links.website_url;
    const std::string legacy = links.legacy_workshop_url();
    const std::string code8192(8192, 'a');
    struct Row {
        std::string url;
        bool allowed;
    };
    const std::vector<Row> rows = {
        {repo, true},
        {repo + "/", false},
        {repo + "/releases", true},
        {repo + "/releases/", false},
        {repo + "/issues", false},
        {repo + ".evil", false},
        {repo + "evil", false},
        {"http://github.com/nimbalo-dev/nimbalo", false},
        {"https://GitHub.com/nimbalo-dev/nimbalo", false},
        {"https://github.com/Nimbalo-dev/nimbalo", false},
        {" " + repo, false},
        {repo + "\n", false},
        {links.sibling_repo_url, true},
        {pages, true},
        {pages + "/", true},
        {pages + "/other.html", false},
        {legacy, true},
        {legacy + "#pet=zq1.AbC-_9", true},
        {legacy + "?pet=zq1." + code8192, true},
        {legacy + "#pet=zq1.", false},
        {legacy + "#pet=zq1." + code8192 + "a", false},
        {legacy + "#pet=zq1.ab=", false},
        {legacy + "#pet=zq1.ab+c", false},
        {legacy + "#pet=zq1.ab%41", false},
        {site, true},
        {site + "/", true},
        {site + "/workshop", true},
        {site + "/index.html", true},
        {site + "/workshop.html", true},
        {site + "?pet=zq1.abc", true},
        {site + "/workshop#pet=zq1.abc", true},
        {site + "/workshop?pet=zq1.abc", true},
        {site + "/#zoma=abc_-1", true},
        {site + "/workshop/", false},
        {site + "/Workshop", false},
        {site + "/project", false},
        {site + "/workshop#other", false},
        {site + "/workshop#pet=zq1.", false},
        {site + "/workshop?pet=zq1.a b", false},
        {site + ".evil.example", false},
        {site + ".evil.example/workshop", false},
        {site + "evil/workshop", false},
        {site + ":443/workshop", false},
        {site + "@evil.example/workshop", false},
        {"https://user@nimbalo.dev/workshop", false},
        {"https://evil.example/?" + site, false},
        {"http://nimbalo.dev/workshop", false},
        {"https://NIMBALO.dev/workshop", false},
        {site + "\\@evil.example", false},
        {"", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(is_allowed_external_url(links, r.url), r.allowed) << r.url.substr(0, 120);
}

// Every address the pages open through the gate is admitted by it.
TEST(ExternalLinkAllowList, AdmitsTheAddressesThePagesUse) {
    std::ifstream in(std::string(NIMBALO_SOURCE_DIR) + "/web/build-config.js");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::regex exported(R"(export const (\w+_URL) = '([^']*)')");
    int found = 0;
    const auto links = test_links();
    for (std::sregex_iterator it(source.begin(), source.end(), exported), end; it != end; ++it) {
        ++found;
        const std::string url = (*it)[2];
        EXPECT_TRUE(is_allowed_external_url(links, url)) << (*it)[1] << " = " << url;
        if ((*it)[1] == "WORKSHOP_PUBLIC_URL") {  // the pet page's share links
            EXPECT_TRUE(is_allowed_external_url(links, url + "#pet=zq1.abc"));
        }
    }
    EXPECT_GE(found, 2);
}

class OpenExternalUrlCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        config::UpdaterSettings settings;
        settings.github_origin = "https://github.com/";
        settings.release_repo = "nimbalo-dev/nimbalo";
        register_link_commands(running.app(), settings);
        running.start();
    }
    Reply call(Json args) { return running.invoke("open_external_url", std::move(args)).reply; }
    testing::RunningApp running;
};

TEST_F(OpenExternalUrlCommand, OpensAllowedAddressesAndRefusesTheRest) {
    const std::string repo = "https://github.com/nimbalo-dev/nimbalo";
    struct Row {
        const char* what;
        Json args;
        std::optional<std::string> desktop_error;
        Reply expected;
    };
    const std::vector<Row> rows = {
        {"allowed", {{"url", repo}}, std::nullopt, Reply(nullptr)},
        {"prefix of an allowed address",
         {{"url", repo + "/../evil"}},
         std::nullopt,
         std::unexpected(Json("不允许打开该链接"))},
        {"another site",
         {{"url", "https://evil.example/"}},
         std::nullopt,
         std::unexpected(Json("不允许打开该链接"))},
        {"the desktop cannot start the opener",
         {{"url", repo + "/releases"}},
         "xdg-open: not found",
         std::unexpected(Json("xdg-open: not found"))},
        {"no url", Json::object(), std::nullopt,
         std::unexpected(Json("invalid args `url` for command `open_external_url`: command "
                              "open_external_url missing required key url"))},
    };
    for (const auto& r : rows) {
        running.backend().refuse_open_url(r.desktop_error);
        EXPECT_EQ(call(r.args), r.expected) << r.what;
    }
    EXPECT_EQ(running.backend().opened_urls(), std::vector<std::string>{repo});
}

}  // namespace
}  // namespace nimbalo::updater
