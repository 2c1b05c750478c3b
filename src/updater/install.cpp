#include "updater/install.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>
#include <variant>

#include "common/fs.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"
#include "updater/archive.hpp"
#include "updater/download.hpp"
#include "updater/minisign.hpp"
#include "updater/stage.hpp"

namespace nimbalo::updater {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr const char* kUpdaterLabel = "updater";
constexpr auto kProgressInterval = 100ms;  // at most about ten progress events a second
constexpr const char* kArchiveFile = "release.tar.gz";
constexpr const char* kNewProgramFile = "program";
constexpr const char* kNoProgramFile = "找不到正在运行的程序文件，未安装任何内容";

void log_line(const std::string& line) {
    std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

bool writable(const fs::path& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::uint64_t saturating_times_100(std::uint64_t n) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    return n > kMax / 100 ? kMax : n * 100;
}

// The signature must be ours and name the archive of the offered version: the manifest is not
// signed, and an older archive under a newer version would roll the user back.
std::expected<void, std::string> check_signed_name(const MinisignKey& key,
                                                   const ReleaseManifest& release,
                                                   const std::string& package) {
    auto comment = trusted_comment(key, release.signature);
    if (!comment) return std::unexpected(comment.error());
    const std::string expected = release_archive_name(package, release.version, platform_key());
    auto name = signed_file_name(*comment);
    if (name != expected)
        return std::unexpected("the signature is for " + (name ? *name : "no named file") +
                               ", not for " + expected);
    return {};
}

// The downloaded archive's signature, read through a mapping of the file (never a copy of it).
std::expected<void, std::string> verify_download(const MinisignKey& key,
                                                 const std::string& signature, int fd,
                                                 std::uint64_t size) {
    void* data = nullptr;
    if (size > 0) {
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED)
            return std::unexpected("cannot read the archive: " + errno_text(errno));
    }
    auto verified =
        verify_minisign(key, signature, std::string_view(static_cast<const char*>(data), size));
    if (data) ::munmap(data, size);
    if (!verified) return std::unexpected(verified.error());
    return {};
}

std::expected<void, UnpackError> io_failure(std::string what) {
    return std::unexpected(UnpackError{what + ": " + errno_text(errno), false});
}

// The new program file is written into the stage beside the old one, given the old one's owner,
// group and permissions (and always the owner's right to start it), synced, and renamed over it;
// then the folder is synced. Nothing else in the folder is touched, and at every moment the path
// holds either the old or the new program.
std::expected<void, UnpackError> replace_program_file(const ProgramFile& program,
                                                      const Stage& stage, const fs::path& archive,
                                                      const ReleaseContent& content) {
    struct stat old {};
    if (::stat(program.path.c_str(), &old) != 0) return io_failure("cannot read the program");
    Fd out(::openat(stage.fd(), kNewProgramFile,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (out.get() < 0) return io_failure("cannot create the new program");
    if (auto unpacked = unpack_program_file(archive, content, out.get()); !unpacked)
        return std::unexpected(unpacked.error());
    // The old file's owner and group (root updating a user's program), then its permissions: a
    // change of owner would clear set-id bits set before it.
    struct stat made {};
    if (::fstat(out.get(), &made) != 0) return io_failure("cannot write the new program");
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        ::fchown(out.get(), old.st_uid, old.st_gid) != 0)
        return io_failure("cannot give the new program the old one's owner");
    if (::fchmod(out.get(), (old.st_mode & 0777) | S_IRUSR | S_IXUSR) != 0 ||
        ::fsync(out.get()) != 0)
        return io_failure("cannot write the new program");
    out.reset();
    if (::renameat(stage.fd(), kNewProgramFile, AT_FDCWD, program.path.c_str()) != 0)
        return io_failure("cannot replace the program");
    if (auto synced = fsync_dir(program.path.parent_path()); !synced)
        return std::unexpected(UnpackError{synced.error(), false});
    return {};
}

constexpr std::string_view kSavedPrefix = "nimbalo-update-v";

// The copies that earlier installations saved for the user in `folder`: every folder of ours
// under the prefix (a link or another user's folder is left alone).
void remove_saved_copies(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!path.filename().string().starts_with(kSavedPrefix)) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::error_code removed;
        fs::remove_all(path, removed);
    }
}

// Unpacks the new program file into a new private folder of the temporary folder, in place of
// the copies saved by earlier attempts; answers the new file.
std::expected<fs::path, UnpackError> unpack_for_user(const config::SemVer& version,
                                                     const fs::path& archive,
                                                     const ReleaseContent& content) {
    remove_saved_copies(temp_folder());
    std::string pattern =
        (temp_folder() / (std::string(kSavedPrefix) + version.to_string() + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(UnpackError{"创建临时安装目录失败: " + errno_text(errno), false});
    const fs::path folder(pattern);
    const fs::path partial = folder / ".partial";
    auto give_up = [&](UnpackError error) -> std::expected<fs::path, UnpackError> {
        std::error_code ec;
        fs::remove_all(folder, ec);
        return std::unexpected(std::move(error));
    };
    Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
    if (out.get() < 0) return give_up({"写入新版本失败: " + errno_text(errno), false});
    auto name = unpack_program_file(archive, content, out.get());
    if (!name) return give_up(name.error());
    out.reset();
    if (::rename(partial.c_str(), (folder / *name).c_str()) != 0)
        return give_up({"写入新版本失败: " + errno_text(errno), false});
    return folder / *name;
}

// What the user reads when the new program could neither replace the old one nor be shown: where
// it is (on a line of its own, to be copied) and why.
std::string saved_for_user_text(const fs::path& file, const std::string& not_in_place,
                                const std::string& not_opened) {
    return "新版本已保存在：\n" + file.string() + "\n未能自动安装（" + not_in_place +
           "），也未能打开它所在的文件夹（" + not_opened + "）。请退出 Nimbalo 后用它替换旧版本。";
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

std::expected<void, std::string> install_update(shell::App& app, const UpdaterService& service,
                                                PendingUpdate& pending) {
    {
        std::lock_guard lock(pending.mutex);
        if (pending.installing) return std::unexpected(std::string("更新正在安装中，请稍候"));
        pending.installing = true;
        pending.phase = "downloading";
        pending.percent = 0;
    }
    // Every page following the installation learns that it ended (a failure sends no progress).
    auto unwind = [&](std::string text) -> std::expected<void, std::string> {
        {
            std::lock_guard lock(pending.mutex);
            pending.installing = false;
            pending.phase.reset();
        }
        app.emit("update-failed", shell::Json{{"message", text}});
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
    if (compare_versions(found->release.version, service.current) <= 0)
        return unwind("当前已是最新版本");

    const std::string failed = "安装包下载或校验失败: ";
    const auto key = parse_minisign_key(service.settings.pubkey);
    if (!key) return unwind(failed + "signature check failed: " + key.error());
    if (auto named = check_signed_name(*key, found->release, service.package_name); !named)
        return unwind(failed + "signature check failed: " + named.error());

    // Only the file this process runs is ever replaced: what now lies at its path may be another
    // program, and without the file it is unknown what kind of program to unpack.
    const std::optional<ProgramFile> program = service.program();
    if (!program) return unwind(kNoProgramFile);
    if (program->replaced)
        return unwind("正在运行的程序文件已不在 " + program->path.string() +
                      "（已被删除或替换），未安装任何内容。请重新启动 Nimbalo 后再更新");

    // The stage beside the program file when its folder can be written, else in the temporary
    // folder (and then the files are only opened for the user).
    std::optional<Stage> stage;
    std::string not_in_place;  // why the program file is not replaced where it is
    const fs::path folder = program->path.parent_path();
    const std::string cannot_write = "无法写入程序所在的文件夹 " + folder.string() + ": ";
    if (!writable(folder)) {
        not_in_place = cannot_write + errno_text(errno);
    } else if (auto beside = Stage::create(folder)) {
        stage.emplace(std::move(*beside));
    } else {
        not_in_place = cannot_write + beside.error();
    }
    const bool in_place = stage.has_value();
    if (!stage) {
        auto elsewhere = Stage::create(temp_folder());
        if (!elsewhere) return unwind("创建临时安装目录失败: " + elsewhere.error());
        stage.emplace(std::move(*elsewhere));
    }
    const fs::path archive = stage->path() / kArchiveFile;
    Fd file(::openat(stage->fd(), kArchiveFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (file.get() < 0) return unwind("写入更新包失败: " + errno_text(errno));

    const auto routes = update_route_list(service.settings, found->route, custom_mirror_setting());
    std::string last_error;
    bool verified = false;
    for (const DownloadCandidate& candidate :
         download_candidates(service.settings, routes, found->release.url)) {
        std::uint64_t counter = 0;
        std::optional<std::chrono::steady_clock::time_point> last_event;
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
            const auto now = std::chrono::steady_clock::now();
            if (last_event && now - *last_event < kProgressInterval) return;
            last_event = now;
            emit_update_progress(app, {"downloading", counter, length, percent, false});
        };
        std::string error;
        if (::ftruncate(file.get(), 0) != 0 || ::lseek(file.get(), 0, SEEK_SET) != 0)
            return unwind("写入更新包失败: " + errno_text(errno));
        auto size = service.fetcher->download({candidate.url}, file.get(), on_chunk);
        if (size) {
            {
                std::lock_guard lock(pending.mutex);
                pending.phase = "downloading";
                pending.percent = 100;
            }
            emit_update_progress(app, {"downloading", 0, std::nullopt, 100, false});
            // Nothing of the archive is used before its signature holds.
            auto checked = verify_download(*key, found->release.signature, file.get(), *size);
            if (checked) {
                verified = true;
                break;
            }
            error = "signature check failed: " + checked.error();
        } else {
            error = size.error().text;
        }
        log_line("[updater] download via '" + std::string(route_label(candidate.route)) + "' (" +
                 candidate.url + ") failed: " + error);
        last_error = std::move(error);
    }
    file.reset();
    if (!verified) return unwind(failed + last_error);

    // "opening": the new program is unpacked for the user and its folder shown, which can take
    // a few seconds; the window says so rather than announcing a replacement and a restart.
    set_update_phase(app, in_place ? "installing" : "opening", false);
    const ReleaseContent content{service.package_name, program->appimage};

    if (in_place) {
        auto replaced = replace_program_file(*program, *stage, archive, content);
        if (replaced) {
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
                {"/bin/sh", "-c", "sleep 0.55; exec \"$1\"", "_", program->path.string()});
            app.post_to_main([&app] {
                if (app.backend().has_window(kUpdaterLabel))
                    app.backend().hide_window(kUpdaterLabel);
            });
            quit_after_delay(app, service, 220ms);
            return {};
        }
        // A release that is not one program file is never installed, not even by hand.
        if (replaced.error().refused) return unwind(replaced.error().text);
        log_line("[updater] in-place install failed, opening the files instead: " +
                 replaced.error().text);
        not_in_place = replaced.error().text;
        set_update_phase(app, "opening", false);
    }

    auto saved = unpack_for_user(found->release.version, archive, content);
    if (!saved) return unwind(saved.error().text);
    // This program ends only when the user was shown the new one.
    if (auto opened = service.open_folder(saved->parent_path().string()); !opened)
        return unwind(saved_for_user_text(*saved, not_in_place, opened.error()));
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
    (void)shell::add_page_command(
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
