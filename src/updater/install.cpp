#include "updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <variant>

#include "app/dispatcher.hpp"
#include "shell/commands.hpp"
#include "updater/archive.hpp"
#include "updater/download.hpp"
#include "updater/minisign.hpp"

namespace nimbalo::updater {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr const char* kUpdaterLabel = "updater";
constexpr const char* kNoApp = "更新包中未找到应用程序";

void log_line(const std::string& line) {
    std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

bool writable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// A new folder only this user can enter: "<prefix>XXXXXX" inside `parent`.
std::expected<fs::path, std::string> private_folder(const fs::path& parent,
                                                    const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::uint64_t saturating_times_100(std::uint64_t n) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return n > kMax / 100 ? kMax : n * 100;
}

std::expected<void, std::string> replace_appimage(const InstalledApp& app, const fs::path& stage) {
    std::optional<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(stage, ec)) {
        if (entry.path().extension() != ".AppImage" || !entry.is_regular_file(ec) ||
            entry.is_symlink(ec))
            continue;
        if (found) return std::unexpected(std::string("更新包中有多个应用程序"));
        found = entry.path();
    }
    if (ec) return std::unexpected(ec.message());
    if (!found) return std::unexpected(std::string(kNoApp));
    fs::permissions(*found,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    if (ec) return std::unexpected(ec.message());
    fs::rename(*found, app.path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> replace_folder(const InstalledApp& app, const fs::path& stage) {
    const fs::path program = stage / app.executable.filename();
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(program, ec)))
        return std::unexpected(std::string(kNoApp));
    fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    fs::permissions(stage, fs::status(app.path, ec).permissions(), ec);
    // One step: the new folder takes the old one's name, the old one lands on the stage's name.
    if (::renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, app.path.c_str(), RENAME_EXCHANGE) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return {};
}

// Unpacks the archive into a private folder of the temporary folder and hands it to the desktop.
std::expected<fs::path, std::string> unpack_for_user(const config::SemVer& version,
                                                     std::string_view archive) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
    auto folder = private_folder(base, "nimbalo-update-v" + version.to_string() + "-");
    if (!folder) return std::unexpected("创建临时安装目录失败: " + folder.error());
    if (auto unpacked = extract_archive(archive, *folder); !unpacked) {
        remove_quietly(*folder);
        return std::unexpected("解压更新包失败: " + unpacked.error());
    }
    return *folder;
}

}  // namespace

shell::Json to_json(const UpdateProgress& p) {
    return {{"phase", p.phase},
            {"downloaded", p.downloaded},
            {"total", p.total ? shell::Json(*p.total) : shell::Json(nullptr)},
            {"percent", p.percent ? shell::Json(*p.percent) : shell::Json(nullptr)},
            {"finished", p.finished}};
}

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
    app.emit("update-progress", to_json(progress));
}

void set_update_phase(shell::App& app, const std::string& phase, bool finished) {
    if (auto pending = app.state<PendingUpdate>()) {
        std::lock_guard lock(pending->mutex);
        pending->installing = !finished;
        pending->phase = phase;
        pending->percent = 100;
    }
    emit_update_progress(app, {phase, 0, std::nullopt, 100, finished});
}

void quit_after_delay(shell::App& app, const UpdaterService& service,
                      std::chrono::milliseconds delay) {
    try {
        std::thread([&app, exit_app = service.exit_app, delay] {
            std::this_thread::sleep_for(delay);
            exit_app(app);
        }).detach();
    } catch (const std::system_error&) {
        service.exit_app(app);
    }
}

std::optional<InstalledApp> locate_installed_app(const char* appimage, const fs::path& executable) {
    std::error_code ec;
    if (appimage && *appimage) {
        fs::path file(appimage);
        if (!file.is_absolute() || !fs::is_regular_file(file, ec) || !writable(file.parent_path()))
            return std::nullopt;
        return InstalledApp{InstalledApp::Kind::AppImage, file, file};
    }
    if (!executable.is_absolute()) return std::nullopt;
    fs::path folder = executable.parent_path();
    if (folder == folder.root_path() || !writable(folder) || !writable(folder.parent_path()))
        return std::nullopt;
    return InstalledApp{InstalledApp::Kind::Folder, folder, executable};
}

std::expected<void, std::string> install_in_place(const InstalledApp& app,
                                                  std::string_view archive) {
    // Beside the installed copy, so that the final rename stays on one file system.
    auto stage =
        private_folder(app.path.parent_path(), "." + app.path.filename().string() + ".update-");
    if (!stage) return std::unexpected("创建临时安装目录失败: " + stage.error());
    std::expected<void, std::string> done = extract_archive(archive, *stage);
    if (!done)
        done = std::unexpected("解压更新包失败: " + done.error());
    else if (app.kind == InstalledApp::Kind::AppImage)
        done = replace_appimage(app, *stage);
    else
        done = replace_folder(app, *stage);
    remove_quietly(*stage);  // after a folder swap: the old copy
    return done;
}

std::expected<void, std::string> install_update(shell::App& app, const UpdaterService& service,
                                                PendingUpdate& pending) {
    {
        std::lock_guard lock(pending.mutex);
        if (pending.installing) return std::unexpected(std::string("更新正在安装中，请稍候"));
        pending.installing = true;
        pending.phase = "downloading";
        pending.percent = 0;
    }
    auto unwind = [&](std::string text) -> std::expected<void, std::string> {
        std::lock_guard lock(pending.mutex);
        pending.installing = false;
        pending.phase.reset();
        return std::unexpected(std::move(text));
    };

    std::optional<FoundUpdate> found;
    {
        std::lock_guard lock(pending.mutex);
        found = pending.found_update;
    }
    if (!found) {
        auto outcome = fetch_update_manifest(*service.fetcher, service.settings, service.current,
                                             custom_mirror_setting());
        if (auto* failure = std::get_if<ManifestFailure>(&outcome)) return unwind(failure->text);
        if (std::holds_alternative<ManifestNone>(outcome)) return unwind("当前已是最新版本");
        auto& hit = std::get<ManifestFound>(outcome);
        found = FoundUpdate{std::move(hit.release), hit.route};
        std::lock_guard lock(pending.mutex);
        pending.found_update = found;
    }

    const auto routes = update_route_list(service.settings, found->route, custom_mirror_setting());
    const auto key = parse_minisign_key(service.settings.pubkey);
    std::string last_error;
    std::optional<std::string> archive;
    for (const DownloadCandidate& candidate :
         download_candidates(service.settings, routes, found->release.url)) {
        std::uint64_t counter = 0;
        auto on_chunk = [&](std::size_t n, std::optional<std::uint64_t> length) {
            counter += n;
            std::optional<int> percent;
            if (length && *length > 0)
                percent = static_cast<int>(
                    std::min<std::uint64_t>(saturating_times_100(counter) / *length, 100));
            {
                std::lock_guard lock(pending.mutex);
                pending.installing = true;
                pending.phase = "downloading";
                pending.percent = percent;
            }
            emit_update_progress(app, {"downloading", counter, length, percent, false});
        };
        std::string error;
        auto bytes = service.fetcher->download({candidate.url}, on_chunk);
        if (bytes) {
            {
                std::lock_guard lock(pending.mutex);
                pending.phase = "downloading";
                pending.percent = 100;
            }
            emit_update_progress(app, {"downloading", 0, std::nullopt, 100, false});
            // Nothing of the archive is used before its signature holds.
            auto verified =
                key ? verify_minisign(*key, found->release.signature, *bytes)
                    : std::expected<std::string, std::string>(std::unexpected(key.error()));
            if (verified) {
                archive = std::move(*bytes);
                break;
            }
            error = "signature check failed: " + verified.error();
        } else {
            error = bytes.error().text;
        }
        log_line("[updater] download via '" + std::string(route_label(candidate.route)) + "' (" +
                 candidate.url + ") failed: " + error);
        last_error = std::move(error);
    }
    if (!archive) return unwind("安装包下载或校验失败: " + last_error);

    set_update_phase(app, "installing", false);

    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (auto place = locate_installed_app(std::getenv("APPIMAGE"), executable)) {
        if (auto done = install_in_place(*place, *archive); done) {
            {
                std::lock_guard lock(pending.mutex);
                pending.found_update.reset();
                pending.installing = false;
                pending.phase = "restarting";
                pending.percent = 100;
            }
            set_update_phase(app, "restarting", true);
            // The path is the script's first argument, never part of the script's text.
            (void)service.start_program(
                {"/bin/sh", "-c", "sleep 0.55; exec \"$1\"", "_", place->executable.string()});
            app.post_to_main([&app] {
                if (app.backend().has_window(kUpdaterLabel))
                    app.backend().hide_window(kUpdaterLabel);
            });
            quit_after_delay(app, service, 220ms);
            return {};
        } else {
            log_line("[updater] in-place install failed, opening the files instead: " +
                     done.error());
        }
    }

    auto folder = unpack_for_user(found->release.version, *archive);
    if (!folder) return unwind(folder.error());
    (void)service.start_program({"xdg-open", folder->string()});
    {
        std::lock_guard lock(pending.mutex);
        pending.found_update.reset();
        pending.installing = false;
        pending.phase = "opened";
        pending.percent = 100;
    }
    set_update_phase(app, "opened", true);
    app.post_to_main([&app] {
        if (!app.backend().has_window(kUpdaterLabel)) return;
        app.backend().set_always_on_top(kUpdaterLabel, false);
        app.backend().hide_window(kUpdaterLabel);
    });
    quit_after_delay(app, service, 650ms);
    return {};
}

void register_install_commands(shell::App& app) {
    (void)app::add_page_command(
        app, "install_update", [](shell::CommandCall& call) -> shell::Reply {
            auto pending = shell::args::managed<PendingUpdate>(call, "pending");
            if (!pending) return std::unexpected(shell::Json(pending.error()));
            auto service = shell::args::managed<UpdaterService>(call, "service");
            if (!service) return std::unexpected(shell::Json(service.error()));
            auto done = install_update(call.app, **service, **pending);
            if (!done) return std::unexpected(shell::Json(done.error()));
            return nullptr;
        });
}

}  // namespace nimbalo::updater
