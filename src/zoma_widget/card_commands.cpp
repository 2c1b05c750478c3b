#include "zoma_widget/card_commands.hpp"

#include <filesystem>
#include <memory>

#include "bridge/state.hpp"
#include "common/fs.hpp"
#include "common/home.hpp"
#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"
#include "zoma_widget/card_files.hpp"
#include "zoma_widget/pending_card.hpp"
#include "zoma_widget/reveal.hpp"

namespace nimbalo::zoma_widget {

namespace {

namespace fs = std::filesystem;
using shell::add_page_command;
using shell::CommandCall;
using shell::Reply;

Reply fail(std::string text) {
    return std::unexpected(shell::Json(std::move(text)));
}

// Creates the folder and its parents; a failure shows in the write that follows.
void make_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Into the first save folder that takes the file (a desktop folder that is a file or cannot be
// written leaves the card to the next one).
std::expected<fs::path, std::string> write_saved_card(const CardLinks& links,
                                                      const std::string& file_name,
                                                      const std::string& bytes) {
    const std::vector<fs::path> folders = links.save_folders();
    if (folders.empty()) return std::unexpected(std::string("无法保存战报：找不到桌面、下载或应用数据文件夹"));
    std::string why;
    for (const fs::path& folder : folders) {
        make_folder(folder);
        fs::path path = folder / sanitize_card_file_name(file_name);
        auto written = atomic_write(path, bytes, 0644);
        if (written) return path;
        why = written.error();
    }
    return std::unexpected("无法保存战报：桌面、下载与应用数据文件夹都无法写入（" + why + "）");
}

Reply open_card_window(CommandCall& call, const CardLinks& links) {
    auto pending = shell::args::managed<PendingZomaCard>(call, "pending");
    if (!pending) return fail(pending.error());
    auto data = shell::args::string(call, "data");
    if (!data) return fail(data.error());
    auto filename = shell::args::string(call, "filename");
    if (!filename) return fail(filename.error());
    auto date = shell::args::string(call, "date");
    if (!date) return fail(date.error());
    auto summary = shell::args::string(call, "summary");
    if (!summary) return fail(summary.error());
    auto caption = shell::args::optional_string(call, "caption");
    if (!caption) return fail(caption.error());
    auto theme = shell::args::optional_string(call, "posterTheme");
    if (!theme) return fail(theme.error());
    auto angle = shell::args::optional_string(call, "angleLabel");
    if (!angle) return fail(angle.error());

    auto bytes = decode_card_data_url(*data);
    if (!bytes) return fail(bytes.error());
    auto folder = links.data_folder();
    if (!folder) return fail(folder.error());
    make_folder(*folder);
    fs::path cached = *folder / kCachedCardName;

    ZomaCard card;
    card.data_url = *data;
    card.filename = sanitize_card_file_name(*filename);
    card.date = *date;
    card.summary = *summary;
    card.caption = caption->value_or("");
    card.poster_theme = *theme == std::optional<std::string>("light") ? "light" : "dark";
    card.angle_label = angle->value_or("");
    card.temp_path = cached.string();
    {
        // the image and the card it belongs to are replaced together
        std::lock_guard opening((*pending)->opening);
        if (auto written = atomic_write(cached, *bytes, 0600); !written) return fail(written.error());
        std::lock_guard lock((*pending)->mutex);
        (*pending)->card = card;
    }

    shell::App& app = call.app;
    auto opened = shell::run_on_main(app, [&app, &card]() -> std::expected<void, std::string> {
        shell::Backend& b = app.backend();
        if (b.has_window(kCardWindow)) {
            b.unminimize_window(kCardWindow);
            b.show_window(kCardWindow);
            b.center_window(kCardWindow);
            b.focus_window(kCardWindow);
            // only the card page listens; the poster is not sent to every other page
            app.emit_to(kCardWindow, "zoma-card-updated", shell::Json(zoma_card_to_json(card)));
            return {};
        }
        if (auto made = b.create_window(card_window_def()); !made) return std::unexpected(made.error());
        b.show_window(kCardWindow);
        b.focus_window(kCardWindow);
        return {};
    });
    if (!opened) return fail("无法打开战报预览窗口: the main thread did not answer");
    if (!*opened) return fail("无法打开战报预览窗口: " + opened->error());
    return nullptr;
}

Reply copy_card_image(CommandCall& call) {
    auto pending = shell::args::managed<PendingZomaCard>(call, "pending");
    if (!pending) return fail(pending.error());
    auto card = (*pending)->copy();
    if (!card) return fail("暂无战报可复制");
    if (auto copied = copy_png_to_clipboard(call.app.backend(), card->temp_path); !copied)
        return fail(copied.error());
    return nullptr;
}

Reply share_card(CommandCall& call, const CardLinks& links) {
    auto pending = shell::args::managed<PendingZomaCard>(call, "pending");
    if (!pending) return fail(pending.error());
    auto target = shell::args::string(call, "target");
    if (!target) return fail(target.error());
    auto card = (*pending)->copy();
    if (!card) return fail("暂无战报可分享");
    if (auto copied = copy_png_to_clipboard(call.app.backend(), card->temp_path); !copied)
        return fail(copied.error());
    auto open = [&links](const char* name) { return links.open_app && links.open_app(name); };
    if (*target == "wechat") {
        if (open("WeChat") || open("微信"))
            return std::string("已复制高清战报并唤起微信，按 Ctrl+V 直接发送到群聊或朋友圈！");
        return std::string("已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到微信）");
    }
    if (*target == "qq") {
        if (open("QQ")) return std::string("已复制高清战报并唤起 QQ，按 Ctrl+V 直接发送给好友/群聊！");
        return std::string("已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到 QQ）");
    }
    return std::string("已复制高清战报图片到剪贴板");
}

Reply save_and_reveal_card(CommandCall& call, const CardLinks& links) {
    auto pending = shell::args::managed<PendingZomaCard>(call, "pending");
    if (!pending) return fail(pending.error());
    auto card = (*pending)->copy();
    if (!card) return fail("暂无战报可保存");
    auto bytes = read_file(card->temp_path);
    if (!bytes) return fail("读取战报缓存失败: " + bytes.error());
    auto path = write_saved_card(links, card->filename, *bytes);
    if (!path) return fail(path.error());
    {
        std::lock_guard lock((*pending)->mutex);
        if ((*pending)->card) (*pending)->card->saved_path = path->string();
    }
    (void)reveal_in_finder(call.app.backend(), path->string());
    return path->string();
}

Reply save_card(CommandCall& call, const CardLinks& links) {
    auto data = shell::args::string(call, "data");
    if (!data) return fail(data.error());
    auto filename = shell::args::string(call, "filename");
    if (!filename) return fail(filename.error());
    auto bytes = decode_card_data_url(*data);
    if (!bytes) return fail(bytes.error());
    auto path = write_saved_card(links, *filename, *bytes);
    if (!path) return fail(path.error());
    return path->string();
}

Reply request_refresh(CommandCall& call) {
    auto theme = shell::args::optional_string(call, "posterTheme");
    if (!theme) return fail(theme.error());
    auto next = shell::args::optional_boolean(call, "nextAngle");
    if (!next) return fail(next.error());
    bridge::emit_pet_command(call.app, card_refresh_command(*theme, next->value_or(false)));
    return nullptr;
}

}  // namespace

CardLinks desktop_card_links(const std::string& identifier,
                             std::function<bool(const std::string&)> open_app) {
    return CardLinks{
        [identifier]() -> std::expected<std::filesystem::path, std::string> {
            if (auto dir = app_data_dir(identifier)) return *dir;
            return std::unexpected(std::string("no home folder"));
        },
        [identifier] { return card_save_folders(identifier); },
        std::move(open_app),
    };
}

shell::WindowDef card_window_def() {
    shell::WindowDef def;
    def.label = kCardWindow;
    def.url = "zoma-card-win.html";
    def.title = "Nimbalo · 今日 Zoma Coding 战报";
    def.width = 800;
    def.height = 624;
    def.center = true;
    def.resizable = false;
    def.decorations = true;
    def.always_on_top = true;
    def.skip_taskbar = true;
    def.focus = true;
    def.transparent = false;
    def.visible = true;
    // each card decodes a new poster: in the shared web process every one would stay
    def.own_process = true;
    def.gpu = false;  // an opaque page without WebGL: painted in software, a third less memory
    return def;
}

std::expected<void, std::string> copy_png_to_clipboard(shell::Backend& backend,
                                                       const fs::path& path) {
    if (!path_exists(path)) return std::unexpected(std::string("战报图片暂不存在"));
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected("复制图片失败: " + bytes.error());
    if (!backend.write_clipboard_image(*bytes)) return std::unexpected(std::string("系统剪贴板写入图片失败"));
    return {};
}

std::string card_refresh_command(const std::optional<std::string>& poster_theme, bool next_angle) {
    std::string command = "action:zoma-card";
    if (poster_theme == "dark") command += ":dark";
    else if (poster_theme == "light") command += ":light";
    if (next_angle) command += ":next";
    return command;
}

void register_zoma_card_commands(shell::App& app, CardLinks links) {
    auto shared = std::make_shared<const CardLinks>(std::move(links));
    (void)add_page_command(app, "open_zoma_card_window",
                           [shared](CommandCall& c) { return open_card_window(c, *shared); });
    (void)add_page_command(app, "copy_zoma_card_image", copy_card_image);
    (void)add_page_command(app, "share_zoma_card",
                           [shared](CommandCall& c) { return share_card(c, *shared); });
    (void)add_page_command(app, "save_and_reveal_zoma_card",
                           [shared](CommandCall& c) { return save_and_reveal_card(c, *shared); });
    (void)add_page_command(app, "save_zoma_card",
                           [shared](CommandCall& c) { return save_card(c, *shared); });
    (void)add_page_command(app, "request_zoma_card_refresh", request_refresh);
}

}  // namespace nimbalo::zoma_widget
