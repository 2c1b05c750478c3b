#pragma once
// The launch-at-login plugin: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (default ~/.config/autostart) that starts the
// program with the single argument --autostart. Registered as managed state; absent when no
// config folder can be found.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace nimbalo::shell {

class AutostartLauncher {
  public:
    // `program` is the file the entry starts (empty when it could not be found: enabling fails).
    AutostartLauncher(std::filesystem::path entry, std::string program, std::string name);

    const std::filesystem::path& entry_path() const { return entry_; }
    const std::string& program() const { return program_; }

    // True when the entry would start this program at login on this desktop, as the desktop's
    // autostart readers take it: a well-formed application entry whose Exec starts the program
    // file (this path, or another name of the same file) with --autostart, whose TryExec (when
    // given) is an executable file, and whose OnlyShowIn / NotShowIn admit a desktop of
    // $XDG_CURRENT_DESKTOP. The desktop's own off switch (Hidden, X-GNOME-Autostart-enabled) is
    // read by the caller.
    std::expected<bool, std::string> is_enabled() const;
    // Writes a fresh entry of this program's own keys (atomically) in place of whatever was
    // there.
    std::expected<void, std::string> enable() const;
    // Removes the entry; an entry already gone is fine.
    std::expected<void, std::string> disable() const;

  private:
    std::filesystem::path entry_;
    std::string program_;
    std::string name_;
};

// The entry's path from XDG_CONFIG_HOME (when absolute), else HOME; none without either.
std::optional<std::filesystem::path> autostart_entry_path(std::string_view identifier);

// Registers the launcher for this program's file (program_file) when an entry path can be found.
void add_autostart_plugin(App& app, std::string_view identifier, std::string_view name);

}  // namespace nimbalo::shell
