#pragma once
// The one gate through which pages and tray items open a web address in the user's browser:
// only the project's own addresses pass, compared as whole addresses.
#include <expected>
#include <string>
#include <string_view>

#include "config/app_context.hpp"
#include "shell/app.hpp"

namespace nimbalo::updater {

inline constexpr const char* kLinkRefused = "不允许打开该链接";

// The addresses of the build; the pages build their links from the same values
// (web/build-config.js).
struct ExternalLinks {
    std::string repo_url;          // GitHub origin + release repository, no trailing "/"
    std::string releases_url;      // repo_url + "/releases"
    std::string sibling_repo_url;  // the sibling product's repository
    std::string
        project_pages_url;     // "https://" + static pages host + "/" + folder, no "/" at the end
    std::string website_url;   // "https://" + product site host, no trailing "/"
    std::string website_host;  // the product site's host
    std::string workshop_url;  // website_url + "/workshop"
    std::string legacy_workshop_url() const { return project_pages_url + "/workshop.html"; }
};

ExternalLinks external_links(const config::UpdaterSettings& settings);

// Byte for byte, case-sensitive; the address is not trimmed or decoded.
bool is_allowed_external_url(const ExternalLinks& links, std::string_view url);

// Hands an allowed address to the desktop; refuses the rest with kLinkRefused.
std::expected<void, std::string> open_allowed_external_url(shell::Backend& backend,
                                                           const ExternalLinks& links,
                                                           const std::string& url);

// Manages the ExternalLinks and registers `open_external_url`.
void register_link_commands(shell::App& app, const config::UpdaterSettings& settings);

}  // namespace nimbalo::updater
