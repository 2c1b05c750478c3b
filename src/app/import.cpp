#include "app/import.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ai_monitor/reading.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::app {

namespace {

using shell::add_page_command;
using shell::CommandCall;
using shell::Json;
using shell::Reply;

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

shell::FileChooserDef import_chooser() {
    shell::FileChooserDef def;
    def.title = "选择 Nimbalo 3D 角色 (.nimbalo-pet.json) 或主题 (.nimbalo.json)";
    def.filters.push_back({"Nimbalo 角色或主题",
                           {"*.json", "*.nimbalo", "*.txt"},
                           {"application/json", "text/plain"}});
    def.parent = "main";  // keeps the dialog above the pet window
    return def;
}

Reply pick_import_file(CommandCall& call) {
    shell::ChosenFile chosen = shell::await_on_main<shell::ChosenFile>(
        call.app,
        [&app = call.app](std::function<void(shell::ChosenFile)> done) {
            app.backend().choose_file(import_chooser(), std::move(done));
        },
        std::unexpected(std::string("the dialog went away without an answer")));
    if (!chosen) return fail("无法打开文件选择器: " + chosen.error());
    if (!*chosen || (*chosen)->empty()) return nullptr;
    auto file = read_import_file(**chosen);
    if (!file) return fail(file.error());
    return *file;
}

Reply read_clipboard_text(CommandCall& call) {
    shell::ClipboardText text = shell::await_on_main<shell::ClipboardText>(
        call.app,
        [&app = call.app](std::function<void(shell::ClipboardText)> done) {
            app.backend().read_clipboard_text(std::move(done));
        },
        std::unexpected(std::string("the clipboard went away without an answer")));
    if (!text) return fail("无法读取剪贴板: " + text.error());
    return replace_invalid_utf8(*text);
}

// The web view may not write the clipboard itself: the pages' copies go through the desktop's.
Reply write_clipboard_text(CommandCall& call) {
    auto text = shell::args::string(call, "text");
    if (!text) return fail(text.error());
    auto written = call.app.backend().write_clipboard_text(*text);
    if (!written) return fail("无法写入剪贴板: " + written.error());
    return nullptr;
}

}  // namespace

std::expected<Json, std::string> read_import_file(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos)
        return std::unexpected(std::string("无法读取文件信息: ") + std::strerror(EINVAL));
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(std::string("无法读取文件信息: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("请选择有效的角色或主题文件"));
    if (static_cast<std::uint64_t>(st.st_size) > kImportFileLimit)
        return std::unexpected(
            std::string("文件过大（上限 2 MB），请确认是有效的 Nimbalo 蓝图或主题文件"));
    // Read through a descriptor that refuses anything but a regular file, and never more than
    // the limit, should the file have changed since it was looked at.
    auto content = read_file(path, kImportFileLimit);
    if (!content) return std::unexpected("无法读取文件内容: " + content.error());
    if (!is_valid_utf8(*content))
        return std::unexpected(std::string("无法读取文件内容: the file is not valid UTF-8 text"));
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") name = "import.json";
    Json file = Json::object();
    file["name"] = replace_invalid_utf8(name);
    file["content"] = std::move(*content);
    return file;
}

void register_import_commands(shell::App& app) {
    (void)add_page_command(app, "pick_import_file", pick_import_file, "文件选择任务异常: {}");
    (void)add_page_command(app, "read_clipboard_text", read_clipboard_text);
    (void)add_page_command(app, "write_clipboard_text", write_clipboard_text);
}

}  // namespace nimbalo::app
