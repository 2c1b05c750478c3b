#include "cursor_theme/commands.hpp"

#include <chrono>

#include "common/home.hpp"
#include "common/memory.hpp"
#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::cursor_theme {

namespace {

using shell::CommandCall;
using shell::Json;
using shell::Reply;

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

Json status_reply(const CursorStatus& status) {
    return Json::parse(cursor_status_to_json(status));
}

Reply answer(const std::expected<CursorStatus, std::string>& result) {
    if (!result) return fail(result.error());
    return status_reply(*result);
}

Reply get_status(CommandCall& call) {
    auto service = shell::args::managed<CursorThemeService>(call, "service");
    if (!service) return fail(service.error());
    return status_reply(current_cursor_status(**service));
}

Reply apply_pack(CommandCall& call) {
    auto service = shell::args::managed<CursorThemeService>(call, "service");
    if (!service) return fail(service.error());
    Reply reply = [&]() -> Reply {
        auto given = shell::args::any_json(call, "payload");
        if (!given) return fail(given.error());
        call.args = Json();  // the page's pack, held once is enough
        auto payload = read_cursor_pack_payload(call.name, *given);
        if (!payload) return fail(payload.error());
        return answer(apply_cursor_pack_task(**service, std::move(*payload)));
    }();
    // A large pack's text, strips and frames (several times its size) are freed by now; the
    // allocator would keep them resident.
    release_free_memory();
    return reply;
}

Reply restore(CommandCall& call) {
    auto service = shell::args::managed<CursorThemeService>(call, "service");
    if (!service) return fail(service.error());
    return answer(restore_cursor_registry(**service));
}

Reply open_studio(CommandCall& call) {
    if (auto opened = open_cursor_studio_window(call.app); !opened) return fail(opened.error());
    return nullptr;
}

}  // namespace

shell::WindowDef cursor_studio_window() {
    shell::WindowDef def;
    def.label = kStudioLabel;
    def.url = "cursor-studio.html";
    def.title = "Nimbalo · 鼠标指针美化";
    def.width = 940;
    def.height = 720;
    def.min_size = shell::LogicalSize{760, 580};
    def.center = true;
    def.resizable = true;
    def.decorations = true;
    def.focus = true;
    def.gpu = false;  // 2D canvases only, read back for every frame: cheaper painted in software
    return def;
}

std::expected<void, std::string> open_cursor_studio_window(shell::App& app) {
    auto done = shell::run_on_main(app, [&app]() -> std::expected<void, std::string> {
        shell::Backend& b = app.backend();
        if (b.has_window(kStudioLabel)) {
            b.unminimize_window(kStudioLabel);
            b.show_window(kStudioLabel);
            b.center_window(kStudioLabel);
            b.focus_window(kStudioLabel);
            return {};
        }
        if (auto made = b.create_window(cursor_studio_window()); !made) return made;
        b.show_window(kStudioLabel);
        b.focus_window(kStudioLabel);
        return {};
    });
    if (!done)
        return std::unexpected(std::string("无法打开鼠标美化窗口: the main thread did not answer"));
    if (!*done) return std::unexpected("无法打开鼠标美化窗口: " + done->error());
    return {};
}

void register_cursor_commands(shell::App& app) {
    using shell::add_page_command;
    (void)add_page_command(app, "get_cursor_theme_status", get_status);
    (void)add_page_command(app, "apply_cursor_pack", apply_pack, "应用指针任务异常: {}");
    (void)add_page_command(app, "restore_system_cursors", restore, "恢复指针任务异常: {}");
    (void)add_page_command(app, "open_cursor_studio", open_studio);
}

void spawn_cursor_studio(shell::App& app) {
    app.spawn([&app] { (void)open_cursor_studio_window(app); });
}

void spawn_cursor_restore(shell::App& app) {
    auto service = app.state<CursorThemeService>();
    if (!service) return;
    app.spawn_blocking([service] {
        try {
            (void)restore_cursor_registry(*service);
        } catch (...) {
            // Dropped, as the tray drops every result of the restore.
        }
    });
}

void spawn_unfinished_change_restore(shell::App& app) {
    auto service = app.state<CursorThemeService>();
    if (!service) return;
    app.spawn_blocking([service] {
        try {
            restore_unfinished_change(*service);
        } catch (...) {
            // The mark stays: the next start tries again.
        }
    });
}

std::shared_ptr<CursorThemeService> make_cursor_theme_service(
    shell::App& app, const std::string& identifier, CursorRegistryOpener open_registry,
    std::function<void()> ensure_input_tap) {
    CursorThemeLinks links;
    links.data_dir = app_data_dir(identifier);
    if (open_registry && links.data_dir)
        links.open_registry = [open_registry, dir = *links.data_dir] { return open_registry(dir); };
    links.ensure_input_tap = std::move(ensure_input_tap);
    links.emit = [&app](const CursorStatus& status) {
        app.emit(kCursorThemeChanged, status_reply(status));
    };
    links.now_seconds = [] {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
        return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
    };
    return std::make_shared<CursorThemeService>(std::move(links));
}

}  // namespace nimbalo::cursor_theme
