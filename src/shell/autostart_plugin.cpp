#include "shell/autostart_plugin.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/process.hpp"
#include "common/program_file.hpp"
#include "common/text.hpp"
#include "shell/desktop_entry.hpp"

namespace nimbalo::shell {

AutostartLauncher::AutostartLauncher(std::filesystem::path entry, std::string program,
                                     std::string name)
    : entry_(std::move(entry)), program_(std::move(program)), name_(std::move(name)) {}

namespace {

// The desktops this session runs, from $XDG_CURRENT_DESKTOP ("ubuntu:GNOME").
std::vector<std::string> current_desktops() {
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop_entry::list_items(value ? value : "", ':');
}

bool shown_on_this_desktop(const std::string& entry) {
    const auto desktops = current_desktops();
    auto listed = [&](const char* key) {
        auto value = desktop_entry::value(entry, key);
        if (!value) return std::optional<bool>();
        return std::optional(std::ranges::any_of(desktop_entry::list_items(*value), [&](auto& d) {
            return std::ranges::find(desktops, d) != desktops.end();
        }));
    };
    if (listed("NotShowIn").value_or(false)) return false;
    return listed("OnlyShowIn").value_or(true);
}

// TryExec names a program that must be there: an absolute path, or a name looked up in $PATH.
bool try_exec_found(const std::string& entry) {
    auto value = desktop_entry::value(entry, "TryExec");
    if (!value) return true;
    const std::string name = desktop_entry::unescape(*value);
    if (name.find('/') == std::string::npos) return find_on_path(name).has_value();
    std::error_code ec;
    return std::filesystem::path(name).is_absolute() &&
           std::filesystem::is_regular_file(name, ec) && ::access(name.c_str(), X_OK) == 0;
}

bool starts_program(const std::string& entry, const std::string& program) {
    auto exec = desktop_entry::value(entry, "Exec");
    auto args = exec ? desktop_entry::exec_arguments(*exec) : std::nullopt;
    if (!args || program.empty()) return false;
    std::error_code ec;
    const std::string& named = args->front();
    bool same = named == program || std::filesystem::equivalent(named, program, ec);
    return same && std::ranges::find(args->begin() + 1, args->end(), "--autostart") != args->end();
}

}  // namespace

std::expected<bool, std::string> AutostartLauncher::is_enabled() const {
    std::error_code ec;
    if (!std::filesystem::exists(entry_, ec)) {
        if (ec) return std::unexpected(ec.message());
        return false;
    }
    auto text = read_file(entry_, 1 << 20);
    if (!text) return std::unexpected(text.error());
    // An entry the desktop's readers refuse does not start anything.
    if (!desktop_entry::well_formed(*text)) return false;
    return desktop_entry::value(*text, "Type") == "Application" &&
           starts_program(*text, program_) && try_exec_found(*text) &&
           shown_on_this_desktop(*text);
}

std::expected<void, std::string> AutostartLauncher::enable() const {
    if (program_.empty()) return std::unexpected(std::string("the program file is unknown"));
    // Desktop entries are UTF-8 text: another file name cannot be written into one.
    if (!is_valid_utf8(program_))
        return std::unexpected("the program path is not UTF-8: " + replace_invalid_utf8(program_));
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + name_ + "\n"
                              "Exec=" + desktop_entry::exec_argument(program_) + " --autostart\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    return atomic_write(entry_, entry, 0644);
}

std::expected<void, std::string> AutostartLauncher::disable() const {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::optional<std::filesystem::path> autostart_entry_path(std::string_view identifier) {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        auto home = home_dir();
        if (!home) return std::nullopt;
        config = *home / ".config";
    }
    return config / "autostart" / (std::string(identifier) + ".desktop");
}

void add_autostart_plugin(App& app, std::string_view identifier, std::string_view name) {
    auto entry = autostart_entry_path(identifier);
    if (!entry) return;
    auto program = program_file();
    app.manage(std::make_shared<AutostartLauncher>(
        *entry, program ? program->path.string() : std::string(), std::string(name)));
}

}  // namespace nimbalo::shell
