#pragma once
// The launch-at-login plugin: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart) that starts the
// program with the single argument --autostart. An entry of the same name in a system folder
// ($XDG_CONFIG_DIRS/autostart, default /etc/xdg/autostart) starts at login unless the user's
// entry hides it. Registered as managed state; absent when no config folder can be found.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::shell {

class AutostartLauncher {
  public:
    // `program` is the file the entry starts (empty when it could not be found: enabling fails);
    // `system_entries`: the entries of the same name in the system folders, first one first.
    AutostartLauncher(std::filesystem::path entry, std::string program, std::string name,
                      std::vector<std::filesystem::path> system_entries = {});

    const std::filesystem::path& entry_path() const { return entry_; }
    const std::string& program() const { return program_; }

    // The text of the entry a session starts under this name: the user's entry when it is a
    // desktop entry at all (then it takes the place of the system ones, also when it hides
    // them), else the first such system entry; none when there is none.
    std::optional<std::string> session_entry() const;

    // True when the session's entry would start this program at login on this desktop, as the
    // desktop's autostart readers take it: an application entry whose Exec starts the program
    // file (this path, or another name of the same file) with --autostart, whose TryExec (when
    // given) is an executable file, and whose OnlyShowIn / NotShowIn admit a desktop of
    // $XDG_CURRENT_DESKTOP. The desktop's own off switch (Hidden, X-GNOME-Autostart-enabled) is
    // read by the caller.
    std::expected<bool, std::string> is_enabled() const;
    // Writes a fresh user entry of this program's own keys (atomically) in place of whatever was
    // there.
    std::expected<void, std::string> enable() const;
    // Removes the user entry (one already gone is fine); while a system entry of the name
    // exists, writes a user entry that hides it instead.
    std::expected<void, std::string> disable() const;

  private:
    // The user's entry: the common head and `keys`.
    std::expected<void, std::string> write_entry(const std::string& keys) const;

    std::filesystem::path entry_;
    std::string program_;
    std::string name_;
    std::vector<std::filesystem::path> system_entries_;
};

// The entry's path from XDG_CONFIG_HOME (when absolute), else HOME; none without either.
std::optional<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// The system entries of the name: <dir>/autostart/<identifier>.desktop for each absolute folder
// of XDG_CONFIG_DIRS (':' between them; /etc/xdg when it names none), in order.
std::vector<std::filesystem::path> autostart_system_entry_paths(std::string_view identifier);

// Registers the launcher for this program's file (program_file) when an entry path can be found.
void add_autostart_plugin(App& app, std::string_view identifier, std::string_view name);

}  // namespace nimbalo::shell
