#pragma once
// Where other tools keep their files on this system, and whether their applications are
// installed. System folders are looked up below `system_root` so tests can root them at a
// fixture folder.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace nimbalo::ai_monitor {

struct Places {
    std::filesystem::path home;
    std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path system_root = "/";

    // XDG_CONFIG_HOME and XDG_DATA_HOME count only when set to an absolute path.
    static Places from_environment(std::filesystem::path home,
                                   std::filesystem::path system_root = "/");

    // An application's own folder: "<config_home>/<app>" when it exists, else
    // "~/Library/Application Support/<app>" when that exists; none otherwise.
    std::optional<std::filesystem::path> app_support(std::string_view app) const;
    // Both places in the order they are looked at, existing or not.
    std::vector<std::filesystem::path> app_support_candidates(std::string_view app) const;

    // The application is installed: a desktop entry "<app>.desktop" or "<key>.desktop" in the
    // user's or the system's applications folders, or an executable "<key>" on PATH, where
    // <key> is the name lower-cased with blanks as "-".
    bool app_present(std::string_view app) const;
};

// "Trae CN" -> "trae-cn": the desktop entry id, executable and window class of an application.
std::string app_key(std::string_view app);

// Orca's command-line tool: ORCA_CLI_COMMAND when it names an absolute regular file, then the
// usual install folders, then PATH (empty and relative PATH entries skipped).
std::optional<std::filesystem::path> find_orca_cli(const Places& places);

// The presence test per built-in tool id; false for any other id.
bool tool_installed(std::string_view id, const Places& places);

}  // namespace nimbalo::ai_monitor
