#include "updater/check.hpp"

#include <algorithm>

#include "common/process.hpp"
#include "shell/commands.hpp"
#include "shell/exit.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::updater {

namespace {

shell::Json optional_text(const std::optional<std::string>& value) {
    return value ? shell::Json(*value) : shell::Json(nullptr);
}

SettingsOverride& settings_override() {
    static SettingsOverride change = nullptr;
    return change;
}

}  // namespace

void set_updater_settings_override(SettingsOverride change) {
    settings_override() = change;
}

std::expected<void, std::string> open_folder_for_user(const std::string& folder) {
    // xdg-open hands the folder to the file manager and ends, or (without a known desktop) runs
    // the file manager itself until it is closed.
    auto ended = spawn_detached_and_wait({"xdg-open", folder}, std::chrono::seconds(5));
    if (!ended) return std::unexpected(ended.error());
    if (*ended && **ended < 0) return std::unexpected(std::string("xdg-open was killed"));
    if (*ended && **ended != 0)
        return std::unexpected("xdg-open exited with status " + std::to_string(**ended));
    return {};
}

std::expected<UpdaterService, std::string> make_updater_service(const config::AppContext& context) {
    UpdaterService service{context.updater, context.identity.version, nullptr, spawn_detached,
                           shell::request_app_exit};
    service.package_name = context.identity.package_name;
    FetchOptions options{
        context.identity.product_name + "/" + context.identity.version_text, {}, {}};
    if (SettingsOverride change = settings_override())
        if (auto applied = change(service.settings, options); !applied)
            return std::unexpected(applied.error());
    service.fetcher = make_curl_fetcher(std::move(options));
    return service;
}

shell::Json to_json(const UpdateInfo& info) {
    return {{"available", info.available},
            {"current", info.current},
            {"version", optional_text(info.version)},
            {"notes", optional_text(info.notes)},
            {"source", optional_text(info.source)},
            {"message", info.message}};
}

std::string check_failure_message(const ManifestFailure& failure) {
    // A server that answered with a broken manifest says more than the routes that did not answer.
    if (failure.invalid) return "检查更新失败：服务器返回的更新信息无效，请稍后重试";
    std::string text = failure.text;
    std::ranges::transform(text, text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (failure.timed_out || text.find("timed out") != std::string::npos ||
        text.find("timeout") != std::string::npos)
        return "连接更新服务器超时，请稍后重试";
    // Only when every route said the manifest is not there: a failed connection is never
    // reported as "up to date".
    if (failure.no_release) return "已是最新版本（暂无线上更新包）";
    return "无法连接更新服务器，请检查网络";
}

UpdateInfo check_for_update(const UpdaterService& service, PendingUpdate& pending) {
    UpdateInfo info;
    info.current = service.current.to_string();
    auto outcome = fetch_update_manifest(*service.fetcher, service.settings, service.current,
                                         custom_mirror_setting());
    std::lock_guard lock(pending.mutex);
    if (auto* found = std::get_if<ManifestFound>(&outcome)) {
        info.available = true;
        info.version = found->release.version.to_string();
        info.notes = found->release.notes;
        info.source = std::string(route_label(found->route));
        info.message = "发现新版本 v" + *info.version;
        pending.found_update = FoundUpdate{std::move(found->release), found->route};
    } else if (auto* none = std::get_if<ManifestNone>(&outcome)) {
        info.source = std::string(route_label(none->route));
        info.message = "已是最新版本";
        pending.found_update.reset();
    } else {
        info.message = check_failure_message(std::get<ManifestFailure>(outcome));
    }
    pending.last_info = info;
    return info;
}

void register_update_check_commands(shell::App& app, UpdaterService service) {
    app.manage(std::make_shared<PendingUpdate>());
    app.manage(std::make_shared<UpdaterService>(std::move(service)));
    (void)shell::add_page_command(
        app, "check_for_update", [](shell::CommandCall& call) -> shell::Reply {
            auto pending = shell::args::managed<PendingUpdate>(call, "pending");
            if (!pending) return std::unexpected(shell::Json(pending.error()));
            auto service = shell::args::managed<UpdaterService>(call, "service");
            if (!service) return std::unexpected(shell::Json(service.error()));
            shell::Json info = to_json(check_for_update(**service, **pending));
            call.app.emit("update-status", info);
            return info;
        });
    (void)shell::add_page_command(
        app, "get_updater_snapshot", [](shell::CommandCall& call) -> shell::Reply {
            auto pending = shell::args::managed<PendingUpdate>(call, "pending");
            if (!pending) return std::unexpected(shell::Json(pending.error()));
            auto service = shell::args::managed<UpdaterService>(call, "service");
            if (!service) return std::unexpected(shell::Json(service.error()));
            PendingUpdate& state = **pending;
            std::lock_guard lock(state.mutex);
            return shell::Json{
                {"current", (*service)->current.to_string()},
                {"info", state.last_info ? to_json(*state.last_info) : shell::Json(nullptr)},
                {"installing", state.installing},
                {"phase", optional_text(state.phase)},
                {"percent", state.percent ? shell::Json(*state.percent) : shell::Json(nullptr)},
                {"auto_check", state.auto_check}};
        });
}

}  // namespace nimbalo::updater
