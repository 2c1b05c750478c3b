#pragma once
// The page command `install_update`: downloads the pending release through the routes into a
// file, checks its minisign signature against the build's key (and that the signature names the
// archive of the offered version), and installs it: the one program file (the executable, or the
// AppImage it runs from) is replaced by a new copy renamed over it when the user can write its
// folder (then the new version starts and this one quits), otherwise the new program file is
// unpacked into a private folder that is opened for the user (then this one quits; when nothing
// can open it, this one stays and the failure names the new file). A failure is also sent to
// every page as update-failed {message}.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "updater/check.hpp"

namespace nimbalo::updater {

struct UpdateProgress {
    // "downloading", "installing" (in place), "opening" (unpacking for the user and showing
    // the folder), "restarting", "opened"
    std::string phase;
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

// The whole installation; null reply when the program is about to end.
std::expected<void, std::string> install_update(shell::App& app, const UpdaterService& service,
                                                PendingUpdate& pending);

void register_install_commands(shell::App& app);

}  // namespace nimbalo::updater
