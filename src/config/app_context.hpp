#pragma once
// The static description of the application, built once before the shell starts: identity and
// version, the definition of window `main`, security settings, the updater's settings and the
// grants of shell commands to each window. The data lives in config/*.json, compiled into the
// executable.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "shell/app.hpp"

namespace nimbalo::config {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;  // without the "-"
    std::string build;        // without the "+"
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};
// Semantic Versioning 2.0.0 text ("1.6.11", "2.0.0-rc.1+b5"); no leading "v", no leading zeros.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct Identity {
    std::string product_name;  // "Nimbalo"
    std::string version_text;  // "1.6.11"
    SemVer version;            // parsed from version_text
    std::string package_name;  // "nimbalo"
    std::string description;
    std::vector<std::string> authors;
    std::string identifier;  // reverse-DNS bundle identifier
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;  // none: pages are served without one
    bool asset_protocol = false;                         // serving local files to pages
};

// The self-updater's settings. Every manifest URL is built from the origins below.
struct UpdaterSettings {
    bool active = true;
    std::string official_origin;               // "https://host", no trailing "/"
    std::string github_origin;                 // "https://host/"
    std::string release_repo;                  // "owner/name"
    std::vector<std::string> mirror_prefixes;  // "https://host/", each followed by a whole URL
    std::string pubkey;        // Base64 of a minisign public-key file (comment line + key line)
    std::string install_mode;  // "passive"

    std::string official_manifest_url() const;  // official_origin + "/latest/latest.json"
    std::string github_manifest_url() const;    // .../releases/latest/download/latest.json
    // Official, each mirror prefix + the GitHub URL, then the GitHub URL.
    std::vector<std::string> endpoints() const;
    // The updater plugin entry: {active, endpoints, pubkey, windows} in that key order.
    OrderedJson plugin_config() const;
};

// One resolved grant: "plugin:<plugin>|<command>" and the window labels it is granted to.
struct Grant {
    std::string key;
    std::vector<std::string> windows;
};

struct GrantTable {
    std::vector<Grant> entries;  // byte-wise ascending by key
    std::set<std::string> windows;
    // Every command the shell knows per plugin (granted or not), to tell "not found" from
    // "not allowed".
    std::map<std::string, std::set<std::string>, std::less<>> known;
    std::set<std::string, std::less<>> granted_keys;
};

struct AppContext {
    Identity identity;
    shell::WindowDef main_window;
    bool create_main_at_start = true;
    bool main_drag_drop_enabled = false;  // drops reach the page as ordinary DOM events
    SecuritySettings security;
    UpdaterSettings updater;
    GrantTable grants;
    std::vector<std::string> icon_files;    // the window icons, as app.json names them
    std::vector<std::string> window_icons;  // their PNG bytes (the first is the default icon)
    std::string tray_icon;                  // PNG bytes of the tray's silhouette
};

// The context from the configuration compiled into the executable.
std::expected<AppContext, std::string> build_app_context();
// build_app_context on a one-off thread with an 8 MiB stack, waited for. Fails with "unable to
// create thread with 8MiB stack" when the thread cannot be started.
std::expected<AppContext, std::string> build_app_context_on_thread();
// The same from the texts of app.json and grants.json (tests).
std::expected<AppContext, std::string> build_app_context_from(std::string_view app_json,
                                                              std::string_view grants_json);

// Whether the page in window `window_label` may call `key`. Keys that do not start "plugin:" are
// the application's own commands and are not subject to grants. Refusals: "plugin {} not found",
// "Command {} not found", "Command {} not allowed by ACL" (the plugin's or the command's name).
std::expected<void, std::string> check_plugin_command(const AppContext& context,
                                                      std::string_view window_label,
                                                      std::string_view key);

}  // namespace nimbalo::config
