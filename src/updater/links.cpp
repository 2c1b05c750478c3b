#include "updater/links.hpp"

#include <array>

#include "shell/commands.hpp"
#include "shell/page_commands.hpp"
#include "updater/url.hpp"

namespace nimbalo::updater {

namespace {

constexpr const char* kSiblingRepoUrl = "https://github.com/nimbalo-dev/tappix";
constexpr const char* kProjectPagesUrl = "https://nimbalo-dev.github.io/nimbalo";
constexpr const char* kWebsiteHost = "nimbalo.dev";

constexpr std::size_t kMaxShareCode = 8192;

bool is_share_code(std::string_view code) {
    if (code.empty() || code.size() > kMaxShareCode) return false;
    for (char c : code) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// `text` is `head` followed by a share code.
bool is_share_tail(std::string_view text, std::string_view head) {
    return text.starts_with(head) && is_share_code(text.substr(head.size()));
}

bool is_site_address(const ExternalLinks& links, std::string_view url) {
    const std::string_view base = links.website_url;
    if (!url.starts_with(base)) return false;
    std::string_view rest = url.substr(base.size());
    if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return false;
    auto parts = parse_url(url);
    if (!parts || parts->scheme != "https" || parts->host != links.website_host ||
        parts->has_port || parts->has_user || parts->has_password)
        return false;
    std::size_t cut = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, cut);
    std::string_view tail = cut == std::string_view::npos ? std::string_view() : rest.substr(cut);
    constexpr std::array<std::string_view, 5> kPaths = {"", "/", "/workshop", "/index.html",
                                                        "/workshop.html"};
    bool path_ok = false;
    for (auto p : kPaths) path_ok = path_ok || path == p;
    if (!path_ok) return false;
    return tail.empty() || is_share_tail(tail, "#pet=zq1.") || is_share_tail(tail, "?pet=zq1.") ||
           is_share_tail(tail, "#zoma=");
}

}  // namespace

ExternalLinks external_links(const config::UpdaterSettings& settings) {
    ExternalLinks links;
    links.repo_url = settings.github_origin + settings.release_repo;
    links.releases_url = links.repo_url + "/releases";
    links.sibling_repo_url = kSiblingRepoUrl;
    links.project_pages_url = kProjectPagesUrl;
    links.website_host = kWebsiteHost;
    links.website_url = "https://" + links.website_host;
    links.workshop_url = links.website_url + "/workshop";
    return links;
}

bool is_allowed_external_url(const ExternalLinks& links, std::string_view url) {
    if (has_unsafe_url_byte(url)) return false;
    const std::string legacy = links.legacy_workshop_url();
    for (const std::string& exact :
         {links.repo_url, links.releases_url, links.sibling_repo_url, links.project_pages_url,
          links.project_pages_url + "/", legacy})
        if (url == exact) return true;
    if (url.starts_with(legacy)) {
        std::string_view tail = url.substr(legacy.size());
        if (tail.starts_with("#pet=zq1.") || tail.starts_with("?pet=zq1."))
            return is_share_code(tail.substr(9));
    }
    return is_site_address(links, url);
}

std::expected<void, std::string> open_allowed_external_url(shell::Backend& backend,
                                                           const ExternalLinks& links,
                                                           const std::string& url) {
    if (!is_allowed_external_url(links, url)) return std::unexpected(std::string(kLinkRefused));
    return backend.open_url(url);
}

void register_link_commands(shell::App& app, const config::UpdaterSettings& settings) {
    app.manage(std::make_shared<ExternalLinks>(external_links(settings)));
    (void)shell::add_page_command(
        app, "open_external_url", [](shell::CommandCall& call) -> shell::Reply {
            auto url = shell::args::string(call, "url");
            if (!url) return std::unexpected(shell::Json(url.error()));
            auto links = shell::args::managed<ExternalLinks>(call, "links");
            if (!links) return std::unexpected(shell::Json(links.error()));
            auto opened = open_allowed_external_url(call.app.backend(), **links, *url);
            if (!opened) return std::unexpected(shell::Json(opened.error()));
            return nullptr;
        });
}

}  // namespace nimbalo::updater
