#include "shell/autostart_plugin.hpp"

#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/program_file.hpp"
#include "common/text.hpp"
#include "shell/desktop_entry.hpp"

namespace nimbalo::shell {

AutostartLauncher::AutostartLauncher(std::filesystem::path entry, std::string program,
                                     std::string name)
    : entry_(std::move(entry)), program_(std::move(program)), name_(std::move(name)) {}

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
    auto exec = desktop_entry::value(*text, "Exec");
    return exec && !exec->empty();
}

std::expected<void, std::string> AutostartLauncher::enable() const {
    if (program_.empty()) return std::unexpected(std::string("the program file is unknown"));
    // Desktop entries are UTF-8 text: another file name cannot be written into one.
    if (!is_valid_utf8(program_))
        return std::unexpected("the program path is not UTF-8: " + replace_invalid_utf8(program_));

    std::string current;
    std::error_code ec;
    bool present = std::filesystem::exists(entry_, ec);
    if (ec) return std::unexpected(ec.message());  // never write over an entry not read
    if (present) {
        auto text = read_file(entry_, 1 << 20);
        if (!text) return std::unexpected(text.error());
        // A damaged entry is not kept under the new lines: a fresh one replaces it.
        if (desktop_entry::well_formed(*text)) current = std::move(*text);
    }
    std::vector<std::pair<std::string, std::string>> values{
        {"Type", "Application"}, {"Exec", desktop_entry::exec_argument(program_) + " --autostart"}};
    if (!desktop_entry::value(current, "Name")) values.insert(values.begin() + 1, {"Name", name_});
    if (current.empty()) {
        values.emplace_back("Terminal", "false");
        values.emplace_back("X-GNOME-Autostart-enabled", "true");
    }

    std::filesystem::create_directories(entry_.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    return atomic_write(entry_, desktop_entry::with_values(current, values), 0644);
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
