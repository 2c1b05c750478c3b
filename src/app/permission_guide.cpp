#include "app/permission_guide.hpp"

#include <atomic>
#include <memory>

#include "app/input_threads.hpp"
#include "app/pet_menu.hpp"
#include "app/setup.hpp"
#include "common/process.hpp"
#include "common/program_file.hpp"
#include "shell/commands.hpp"
#include "shell/exit.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"
#include "zoma_widget/reveal.hpp"

namespace nimbalo::app {

namespace {

using shell::add_page_command;
using shell::CommandCall;
using shell::Json;
using shell::Reply;

constexpr const char* kGuide = "perm-guide";
constexpr double kWidth = 352, kHeight = 292, kGap = 12, kDrop = -8;

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

shell::WindowDef guide_window(std::optional<shell::LogicalPosition> position) {
    shell::WindowDef def;
    def.label = kGuide;
    def.url = "perm-guide.html";
    def.title = "Nimbalo · 权限引导";
    def.width = kWidth;
    def.height = kHeight;
    def.position = position;
    def.decorations = false;
    def.transparent = true;
    def.shadow = false;
    def.always_on_top = true;
    def.skip_taskbar = true;
    def.resizable = false;
    def.focus = false;  // typing goes on in the user's application
    def.gpu = false;
    return def;
}

// Main thread. The card is shown without taking the focus.
void reshow(shell::Backend& b) {
    b.set_size(kGuide, {kWidth, kHeight});
    if (auto pos = place_beside_main(b, kWidth, kHeight, kGap, kDrop))
        move_to_physical(b, kGuide, pos->physical);
    b.show_window(kGuide);
}

// Main thread.
std::expected<void, std::string> build(shell::Backend& b) {
    if (b.has_window(kGuide)) return {};  // built by a call that finished meanwhile
    auto pos = place_beside_main(b, kWidth, kHeight, kGap, kDrop);
    auto made = b.create_window(
        guide_window(pos.transform([](const BesidePosition& p) { return p.logical; })));
    if (!made) return made;
    if (pos) move_to_physical(b, kGuide, pos->physical);
    b.show_window(kGuide);
    return {};
}

Reply open_permission_guide(CommandCall& call, std::atomic<bool>& creating) {
    auto interactive = shell::args::optional_boolean(call, "interactive");
    if (!interactive) return fail(interactive.error());
    if (interactive->value_or(false))
        started_silently.store(false);
    else if (started_silently.load())
        return nullptr;
    shell::App& app = call.app;
    auto shown = shell::run_on_main(app, [&app] {
        shell::Backend& b = app.backend();
        if (!b.has_window(kGuide)) return false;
        reshow(b);
        return true;
    });
    if (shown.value_or(true)) return nullptr;
    // Two calls at once build one card: the second finds it being built.
    bool expected = false;
    if (!creating.compare_exchange_strong(expected, true)) return nullptr;
    auto built = shell::run_on_main(app, [&app] { return build(app.backend()); });
    creating.exchange(false);
    if (!built) return fail("无法打开权限引导卡片: the main thread did not answer");
    if (!*built) return fail("无法打开权限引导卡片: " + built->error());
    return nullptr;
}

Reply close_permission_guide(CommandCall& call) {
    shell::Backend& b = call.app.backend();
    if (b.has_window(kGuide)) b.hide_window(kGuide);
    return nullptr;
}

Reply reveal_app(CommandCall& call, const GuideLinks& links) {
    if (auto program = links.own_program())
        (void)zoma_widget::reveal_in_finder(call.app.backend(), *program);
    return nullptr;
}

Reply relaunch_app(CommandCall& call, const GuideLinks& links) {
    auto program = links.own_program();
    if (!program) {
        call.app.restart();
        return nullptr;
    }
    (void)links.spawn({*program});  // a failed start is not reported: the exit goes ahead
    links.request_exit(call.app);
    return nullptr;
}

Reply reveal_path(CommandCall& call) {
    auto path = shell::args::string(call, "path");
    if (!path) return fail(path.error());
    if (auto shown = zoma_widget::reveal_in_finder(call.app.backend(), *path); !shown)
        return fail(shown.error());
    return nullptr;
}

}  // namespace

GuideLinks system_guide_links() {
    GuideLinks links;
    links.ensure_input_tap = ensure_input_tap;
    links.input_permission_granted = input_permission_granted;
    links.spawn = spawn_detached;
    links.own_program = []() -> std::optional<std::string> {
        auto program = program_file();
        if (!program) return std::nullopt;
        return program->path.string();
    };
    links.request_exit = shell::request_app_exit;
    return links;
}

void register_permission_guide_commands(shell::App& app, GuideLinks links) {
    auto shared = std::make_shared<const GuideLinks>(std::move(links));
    auto creating = std::make_shared<std::atomic<bool>>(false);
    (void)add_page_command(app, "open_permission_guide", [creating](CommandCall& c) {
        return open_permission_guide(c, *creating);
    });
    (void)add_page_command(app, "close_permission_guide", close_permission_guide);
    (void)add_page_command(app, "accessibility_trusted", [shared](CommandCall&) -> Reply {
        shared->ensure_input_tap();
        return shared->input_permission_granted();
    });
    // X11 asks for no input permission: there is no settings page to open.
    (void)add_page_command(app, "open_accessibility_settings",
                           [](CommandCall&) -> Reply { return nullptr; });
    (void)add_page_command(app, "reveal_app_in_finder",
                           [shared](CommandCall& c) { return reveal_app(c, *shared); });
    (void)add_page_command(app, "relaunch_app",
                           [shared](CommandCall& c) { return relaunch_app(c, *shared); });
    (void)add_page_command(app, "reveal_path", reveal_path);
}

}  // namespace nimbalo::app
