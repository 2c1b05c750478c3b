#pragma once
// The updater's managed state and the page commands `check_for_update` and
// `get_updater_snapshot`.
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/program_file.hpp"
#include "config/app_context.hpp"
#include "shell/app.hpp"
#include "updater/fetch.hpp"
#include "updater/manifest.hpp"

namespace nimbalo::updater {

struct UpdateInfo {
    bool available = false;
    std::string current;
    std::optional<std::string> version;
    std::optional<std::string> notes;
    std::optional<std::string> source;
    std::string message;
};
shell::Json to_json(const UpdateInfo& info);

struct FoundUpdate {
    ReleaseManifest release;
    UpdateRoute route;
};

// Registered at start, kept until exit; nothing of it is stored on disk.
struct PendingUpdate {
    std::mutex mutex;  // every field below
    std::optional<FoundUpdate> found_update;
    std::optional<UpdateInfo> last_info;
    std::optional<std::string> phase;
    std::optional<int> percent;
    bool installing = false;
    bool auto_check = false;
};

// Opens the folder through xdg-open: success when it ends well or is still showing the folder
// a few seconds later.
std::expected<void, std::string> open_folder_for_user(const std::string& folder);

// What a check and an installation need: the build's settings, the running version, the way to
// the network, how an installation starts programs and ends this process, and which file it
// replaces.
struct UpdaterService {
    config::UpdaterSettings settings;
    config::SemVer current;
    std::shared_ptr<Fetcher> fetcher;
    std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>
        start_program;  // detached, not waited for
    std::function<void(shell::App&)> exit_app;  // the orderly exit
    std::function<std::optional<ProgramFile>()> program = program_file;
    std::string package_name = "nimbalo";  // the program's name in release archives
    // Shows a folder to the user (the desktop's file manager); fails when nothing could.
    std::function<std::expected<void, std::string>(const std::string& folder)> open_folder =
        open_folder_for_user;
};

// Changes this run's updater settings and network options before its service is made. Only a
// test build of the program sets one: the release program takes the configured settings.
using SettingsOverride = std::expected<void, std::string> (*)(config::UpdaterSettings& settings,
                                                              FetchOptions& options);
void set_updater_settings_override(SettingsOverride change);

// The service of this run.
std::expected<UpdaterService, std::string> make_updater_service(const config::AppContext& context);

// The user's text for a check that got no answer.
std::string check_failure_message(const ManifestFailure& failure);

// Runs the check over the routes, records the outcome in `pending` and answers the info; the
// caller sends it as `update-status`.
UpdateInfo check_for_update(const UpdaterService& service, PendingUpdate& pending);

// Manages PendingUpdate and UpdaterService and registers the two commands.
void register_update_check_commands(shell::App& app, UpdaterService service);

}  // namespace nimbalo::updater
