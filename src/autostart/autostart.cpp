#include "autostart/autostart.hpp"

#include <exception>

#include "autostart/launched.hpp"
#include "common/program_file.hpp"
#include "shell/autostart_plugin.hpp"
#include "shell/commands.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::autostart {

namespace {

using shell::AutostartLauncher;
using shell::Json;

// The tray toggle given at registration, as managed state.
struct TrayLink {
    TrayToggle show;
};

struct Texts {
    const char* message;
    const char* message_en;
};

Texts block_texts(BlockReason reason) {
    switch (reason) {
        case BlockReason::DmgVolume:
            return {"请先将 Nimbalo 拖入「应用程序」文件夹后再开启开机自启动",
                    "Please drag Nimbalo into the Applications folder before enabling Launch at "
                    "Login"};
        case BlockReason::AppTranslocation:
            return {
                "当前正从临时安全隔离路径运行，请先将 Nimbalo 拖入「应用程序」文件夹并重新打开"
                "后再开启开机自启动",
                "Nimbalo is running from a temporary Gatekeeper translocation path. Move it "
                "to Applications and relaunch first"};
        case BlockReason::TempDirectory:
            return {
                "当前正从系统临时目录运行，请先将 Nimbalo 安装或移动到固定目录后再开启开机自启动",
                "Nimbalo is running from a temporary directory. Please install or move it to "
                "a permanent folder first"};
        case BlockReason::InvalidPath:
            return {"无法识别当前应用安装路径，请重新安装 Nimbalo 后再试",
                    "Unable to determine the current Nimbalo executable path. Please reinstall "
                    "and try again"};
    }
    return {"", ""};
}

constexpr Texts kUnavailable{"开机自启动组件尚未就绪，请重启 Nimbalo 后重试",
                             "Launch at Login manager is not ready. Please relaunch Nimbalo"};
constexpr Texts kVerifyFailed{
    "系统未启用开机自启动项，请在系统「登录项 / 启动应用」设置中允许 Nimbalo",
    "Launch at Login was blocked by the OS. Please allow Nimbalo in Login Items / Startup Apps"};
constexpr Texts kEnableFailed{"开启开机自启动失败：{}", "Failed to enable Launch at Login: {}"};
constexpr Texts kDisableFailed{"关闭开机自启动失败：{}", "Failed to disable Launch at Login: {}"};
const std::string kReadFailed = "读取开机自启动状态失败: ";

// Where the program that the entry starts lies: the launcher's program file, or this program's
// when there is no launcher.
std::optional<BlockReason> location_block(shell::App& app) {
    std::optional<std::string> program;
    if (auto launcher = app.state<AutostartLauncher>()) {
        if (!launcher->program().empty()) program = launcher->program();
    } else if (auto file = program_file()) {
        program = file->path.string();
    }
    return classify_exe_location(program);
}

using Outcome = std::expected<AutostartState, AutostartError>;

struct Failure {
    std::string code;
    std::string message;
    std::string message_en;
};

Failure failure(std::string code, Texts texts, const std::string& detail = {}) {
    auto fill = [&](std::string text) {
        if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, detail);
        return text;
    };
    return {std::move(code), fill(texts.message), fill(texts.message_en)};
}

// Every attempt ends here: one fresh state, sent as autostart-changed, carried by the result.
// With `verify`, a state that does not read enabled turns the result into verify_failed.
Outcome finish(shell::App& app, std::optional<Failure> failed, bool verify = false) {
    AutostartState state = autostart_block_check(app);
    emit_autostart_changed(app, state);
    if (!failed && verify && !state.enabled) failed = failure("verify_failed", kVerifyFailed);
    if (!failed) return state;
    return std::unexpected(AutostartError{std::move(failed->code), std::move(failed->message),
                                          std::move(failed->message_en), std::move(state)});
}

Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

shell::Reply set_autostart_enabled(shell::CommandCall& call) {
    auto enabled = shell::args::boolean(call, "enabled");
    if (!enabled) return std::unexpected(Json(enabled.error()));
    try {
        auto result = set_autostart_task(call.app, *enabled);
        if (!result) return std::unexpected(to_json(result.error()));
        return to_json(*result);
    } catch (...) {
        std::string reason = failure_text(std::current_exception());
        AutostartError error{"task_failed", "切换开机自启动任务异常：" + reason,
                             "Launch at Login task failed: " + reason,
                             autostart_block_check(call.app)};
        return std::unexpected(to_json(error));
    }
}

}  // namespace

Json to_json(const AutostartState& s) {
    return Json{{"supported", s.supported},
                {"enabled", s.enabled},
                {"launchedByAutostart", s.launched_by_autostart},
                {"canEnable", s.can_enable},
                {"blockReason", optional_text(s.block_reason)},
                {"blockMessage", optional_text(s.block_message)},
                {"blockMessageEn", optional_text(s.block_message_en)}};
}

Json to_json(const AutostartError& e) {
    return Json{{"code", e.code},
                {"message", e.message},
                {"messageEn", e.message_en},
                {"state", to_json(e.state)}};
}

bool login_item_disabled(const std::string& entry_text) {
    auto hidden = shell::desktop_entry::value(entry_text, "Hidden");
    auto gnome = shell::desktop_entry::value(entry_text, "X-GNOME-Autostart-enabled");
    return (hidden && (*hidden == "true" || *hidden == "1")) ||
           (gnome && (*gnome == "false" || *gnome == "0"));
}

bool autostart_enabled_now(shell::App& app) {
    auto launcher = app.state<AutostartLauncher>();
    if (!launcher) return false;
    auto installed = launcher->is_enabled();
    if (!installed || !*installed) return false;
    auto text = launcher->session_entry();
    return !(text && login_item_disabled(*text));
}

AutostartState autostart_block_check(shell::App& app) {
    AutostartState state;
    state.enabled = autostart_enabled_now(app);
    state.launched_by_autostart = launched_by_autostart();
    if (auto reason = location_block(app)) {
        Texts texts = block_texts(*reason);
        state.can_enable = false;
        state.block_reason = std::string(block_code(*reason));
        state.block_message = texts.message;
        state.block_message_en = texts.message_en;
    }
    if (auto tray = app.state<TrayLink>(); tray && tray->show) {
        std::optional<std::pair<std::string, std::string>> block;
        if (!state.can_enable) block.emplace(*state.block_message, *state.block_message_en);
        tray->show(app, state.enabled, std::move(block));
    }
    return state;
}

void emit_autostart_changed(shell::App& app, const AutostartState& state) {
    app.emit("autostart-changed", to_json(state));
}

std::expected<AutostartState, AutostartError> set_autostart_task(shell::App& app, bool enabled) {
    auto launcher = app.state<AutostartLauncher>();
    if (!launcher) return finish(app, failure("unavailable", kUnavailable));
    if (enabled) {
        if (auto reason = location_block(app))
            return finish(app, failure(std::string(block_code(*reason)), block_texts(*reason)));
        if (auto done = launcher->enable(); !done)
            return finish(app, failure("enable_failed", kEnableFailed, done.error()));
        return finish(app, std::nullopt, true);
    }
    if (auto done = launcher->disable(); !done)
        return finish(app, failure("disable_failed", kDisableFailed, done.error()));
    return finish(app, std::nullopt);
}

void toggle_autostart_task(shell::App& app) {
    auto result = set_autostart_task(app, !autostart_enabled_now(app));
    if (!result) app.emit("autostart-error", to_json(result.error()));
}

void register_autostart_commands(shell::App& app, TrayToggle tray) {
    app.manage(std::make_shared<TrayLink>(std::move(tray)));
    using shell::add_page_command;
    (void)add_page_command(
        app, "get_autostart_state",
        [](shell::CommandCall& call) -> shell::Reply {
            return to_json(autostart_block_check(call.app));
        },
        kReadFailed + "{}");
    (void)add_page_command(app, "set_autostart_enabled", set_autostart_enabled);
}

}  // namespace nimbalo::autostart
