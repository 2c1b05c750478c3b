#pragma once
// Which file this program is: what a relaunch starts, what an update replaces and what the
// launch-at-login entry names.
#include <filesystem>
#include <optional>
#include <string>

namespace nimbalo {

struct ProgramFile {
    std::filesystem::path path;
    bool appimage = false;  // the AppImage this process runs from, not a plain executable
    bool operator==(const ProgramFile&) const = default;
};

// `appimage` and `appdir`: the values of $APPIMAGE and $APPDIR (null when unset); `exe_link`:
// the link to the running executable. The AppImage counts only when the executable lies inside
// $APPDIR, the mount of the AppImage that started it: a process started from another AppImage's
// terminal inherits that program's variables. Otherwise the executable's own file, with the
// " (deleted)" mark of a replaced file removed (the new file at that path is the one to run).
// None when the executable cannot be read.
std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link);

// The same for this process: $APPIMAGE, $APPDIR and /proc/self/exe.
std::optional<ProgramFile> program_file();

}  // namespace nimbalo
