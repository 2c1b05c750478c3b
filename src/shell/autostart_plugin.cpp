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
                                     std::string name,
                                     std::vector<std::filesystem::path> system_entries)
    : entry_(std::move(entry)),
      program_(std::move(program)),
      name_(std::move(name)),
      system_entries_(std::move(system_entries)) {}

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

// A program path holding '%' is started through the shell: a desktop reader looks for the
// program of an Exec line before it undoes the "%%" that the line must write for each '%', and
// finds none. The path is the script's $0, never part of its text.
constexpr std::string_view kShell = "/bin/sh";
constexpr std::string_view kRelayScript = "exec \"$0\" --autostart";

std::string exec_line(const std::string& program) {
    if (program.find('%') == std::string::npos)
        return desktop_entry::exec_argument(program) + " --autostart";
    return std::string(kShell) + " -c " + desktop_entry::exec_argument(kRelayScript) + " " +
           desktop_entry::exec_argument(program);
}

bool starts_program(const std::string& entry, const std::string& program) {
    auto exec = desktop_entry::value(entry, "Exec");
    auto args = exec ? desktop_entry::exec_arguments(*exec) : std::nullopt;
    if (!args || program.empty()) return false;
    auto same = [&](const std::string& named) {
        std::error_code ec;
        return named == program || std::filesystem::equivalent(named, program, ec);
    };
    if (args->size() == 4 && (*args)[0] == kShell && (*args)[1] == "-c" &&
        (*args)[2] == kRelayScript)
        return same((*args)[3]);
    return same(args->front()) &&
           std::ranges::find(args->begin() + 1, args->end(), "--autostart") != args->end();
}

}  // namespace

std::optional<std::string> AutostartLauncher::session_entry() const {
    std::vector<const std::filesystem::path*> entries{&entry_};
    for (const auto& e : system_entries_) entries.push_back(&e);
    for (const auto* path : entries) {
        // An entry the desktop's readers refuse neither starts nor hides anything.
        auto text = read_file(*path, 1 << 20);
        if (text && desktop_entry::well_formed(*text)) return std::move(*text);
    }
    return std::nullopt;
}

std::expected<bool, std::string> AutostartLauncher::is_enabled() const {
    auto text = session_entry();
    if (!text) return false;
    return desktop_entry::value(*text, "Type") == "Application" &&
           starts_program(*text, program_) && try_exec_found(*text) &&
           shown_on_this_desktop(*text);
}

std::expected<void, std::string> AutostartLauncher::enable() const {
    if (program_.empty()) return std::unexpected(std::string("the program file is unknown"));
    // Desktop entries are UTF-8 text: another file name cannot be written into one.
    if (!is_valid_utf8(program_))
        return std::unexpected("the program path is not UTF-8: " + replace_invalid_utf8(program_));
    return write_entry("Exec=" + exec_line(program_) +
                       "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

std::expected<void, std::string> AutostartLauncher::disable() const {
    std::error_code ec;
    const bool system_entry = std::ranges::any_of(system_entries_, [&](const auto& path) {
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    });
    // The user's entry of the name is the one a session reads: Hidden=true stops the system one.
    if (system_entry) return write_entry("Hidden=true\n");
    std::filesystem::remove(entry_, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> AutostartLauncher::write_entry(const std::string& keys) const {
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + name_ + "\n" + keys;
    std::error_code ec;
    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    return atomic_write(entry_, entry, 0644);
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

std::vector<std::filesystem::path> autostart_system_entry_paths(std::string_view identifier) {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::vector<std::filesystem::path> entries;
    for (const std::string& dir : desktop_entry::list_items(value ? value : "", ':'))
        if (std::filesystem::path(dir).is_absolute())
            entries.push_back(std::filesystem::path(dir) / "autostart" /
                              (std::string(identifier) + ".desktop"));
    if (entries.empty())
        entries.push_back(std::filesystem::path("/etc/xdg/autostart") /
                          (std::string(identifier) + ".desktop"));
    return entries;
}

void add_autostart_plugin(App& app, std::string_view identifier, std::string_view name) {
    auto entry = autostart_entry_path(identifier);
    if (!entry) return;
    auto program = program_file();
    app.manage(std::make_shared<AutostartLauncher>(
        *entry, program ? program->path.string() : std::string(), std::string(name),
        autostart_system_entry_paths(identifier)));
}

}  // namespace nimbalo::shell
