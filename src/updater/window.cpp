#include "updater/window.hpp"

#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"
#include "updater/check.hpp"

namespace nimbalo::updater {

namespace {

constexpr const char* kLabel = "updater";

}  // namespace

shell::WindowDef updater_window(bool auto_check) {
    shell::WindowDef def;
    def.label = kLabel;
    def.url = auto_check ? "updater.html?autoCheck=1" : "updater.html?autoCheck=0";
    def.title = "Nimbalo 软件更新";
    def.width = 430;
    def.height = 320;
    def.resizable = false;
    def.decorations = true;
    def.transparent = false;
    def.always_on_top = false;
    def.center = true;
    def.focus = true;
    def.visible = true;
    return def;
}

std::expected<void, std::string> show_updater_window(shell::App& app, bool auto_check) {
    auto done = shell::run_on_main(app, [&app, auto_check]() -> std::expected<void, std::string> {
        shell::Backend& b = app.backend();
        if (b.has_window(kLabel)) {
            b.unminimize_window(kLabel);
            b.show_window(kLabel);
            b.center_window(kLabel);
            b.focus_window(kLabel);
            app.emit_to(kLabel, "updater-trigger", shell::Json{{"autoCheck", auto_check}});
            return {};
        }
        if (auto made = b.create_window(updater_window(auto_check)); !made) return made;
        b.show_window(kLabel);
        b.focus_window(kLabel);
        return {};
    });
    if (!done)
        return std::unexpected(std::string("无法打开更新窗口: the main thread did not answer"));
    if (!*done) return std::unexpected("无法打开更新窗口: " + done->error());
    return {};
}

void updater_window_task(shell::App& app, bool auto_check) {
    app.spawn([&app, auto_check] { (void)show_updater_window(app, auto_check); });
}

void open_updater_from_tray(shell::App& app) {
    bool auto_check = true;
    if (auto pending = app.state<PendingUpdate>()) {
        std::lock_guard lock(pending->mutex);
        auto_check = !(pending->last_info && pending->last_info->available);
        pending->auto_check = auto_check;
    }
    updater_window_task(app, auto_check);
}

void register_updater_window_commands(shell::App& app) {
    (void)shell::add_page_command(
        app, "open_updater_window", [](shell::CommandCall& call) -> shell::Reply {
            auto pending = shell::args::managed<PendingUpdate>(call, "pending");
            if (!pending) return std::unexpected(shell::Json(pending.error()));
            auto requested = shell::args::optional_boolean(call, "autoCheck");
            if (!requested) return std::unexpected(shell::Json(requested.error()));
            const bool auto_check = requested->value_or(true);
            {
                std::lock_guard lock((*pending)->mutex);
                (*pending)->auto_check = auto_check;
            }
            auto shown = show_updater_window(call.app, auto_check);
            if (!shown) return std::unexpected(shell::Json(shown.error()));
            return nullptr;
        });
}

}  // namespace nimbalo::updater
