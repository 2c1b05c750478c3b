#pragma once
// The page command `install_update`: downloads the pending release through the routes, checks
// its minisign signature against the build's key, and installs it: in place over the running
// AppImage or program folder when the user can write it (then starts the new version and
// quits), otherwise unpacked into a private folder that is opened for the user (then quits).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "updater/check.hpp"

namespace nimbalo::updater {

struct UpdateProgress {
    std::string phase;  // "downloading", "installing", "restarting", "opened"
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
    std::optional<int> percent;
    bool finished = false;
};
shell::Json to_json(const UpdateProgress& progress);

void emit_update_progress(shell::App& app, const UpdateProgress& progress);
// Records the phase (percent 100, installing unless finished) and sends it.
void set_update_phase(shell::App& app, const std::string& phase, bool finished);
// Ends the program through the service's orderly exit after `delay`, from a thread of its own.
void quit_after_delay(shell::App& app, const UpdaterService& service,
                      std::chrono::milliseconds delay);

// The installed application this process can replace.
struct InstalledApp {
    enum class Kind { AppImage, Folder };
    Kind kind = Kind::Folder;
    std::filesystem::path path;        // the AppImage file, or the folder of the executable
    std::filesystem::path executable;  // what is started after the replacement
};
// `appimage`: the value of $APPIMAGE (null when unset); `executable`: the running program.
// None when the user cannot write the place.
std::optional<InstalledApp> locate_installed_app(const char* appimage,
                                                 const std::filesystem::path& executable);

// Replaces the installed application by the verified archive. AppImage: the archive holds one
// "*.AppImage" file at its top; folder: the archive holds the folder's new contents with the
// executable under the same name. The new copy is unpacked beside the old one and renamed over it.
std::expected<void, std::string> install_in_place(const InstalledApp& app,
                                                  std::string_view archive);

// The whole installation; null reply when the program is about to end.
std::expected<void, std::string> install_update(shell::App& app, const UpdaterService& service,
                                                PendingUpdate& pending);

void register_install_commands(shell::App& app);

}  // namespace nimbalo::updater
