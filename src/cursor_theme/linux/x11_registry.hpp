#pragma once
// The cursor registry of an X11 desktop. Registered cursors are files of the Xcursor theme
// "Nimbalo" in the user's icon folder ($XDG_DATA_HOME/icons, default ~/.local/share/icons), made
// live at once with XFixesChangeCursorByName; the desktop's cursor-theme setting (GSettings, when
// its schema is installed) is switched to that theme and back. Backups are Xcursor files in
// "cursor-backup" of the application data folder.
#include <optional>
#include <string_view>

#include "cursor_theme/registry.hpp"

namespace nimbalo::cursor_theme {

inline constexpr const char* kNimbaloThemeName = "Nimbalo";

std::expected<std::unique_ptr<CursorRegistry>, std::string> open_x11_cursor_registry(
    const std::filesystem::path& data_dir);

// The string setting `key` of an XSETTINGS property (either byte order); none when it is absent
// or the data is cut short.
std::optional<std::string> xsettings_string(std::string_view data, std::string_view key);

}  // namespace nimbalo::cursor_theme
