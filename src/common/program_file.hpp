#pragma once
// Which file this program is: what a relaunch starts, what an update replaces and what the
// launch-at-login entry names.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo {

struct ProgramFile {
    std::filesystem::path path;
    bool appimage = false;  // the AppImage this process runs from, not a plain executable
    bool operator==(const ProgramFile&) const = default;
};

// The mount points listed in a mountinfo text (the format of /proc/self/mountinfo), with the
// kernel's octal escapes decoded.
std::vector<std::filesystem::path> mount_points(std::string_view mountinfo);

// `appimage` and `appdir`: the values of $APPIMAGE and $APPDIR (null when unset); `exe_link`:
// the link to the running executable; `mountinfo`: the mount table of this process. The
// AppImage counts only when this process really runs from it: $APPDIR is the mount point (one of
// the table, not "/") whose file system holds the executable, and $APPIMAGE is a regular file. A
// process started from another AppImage's terminal inherits that program's variables. The
// AppImage is then named by its real path (a link to it is resolved: an update replaces the
// file, not the link). Otherwise the executable's own file, with the " (deleted)" mark of a
// replaced file removed (the new file at that path is the one to run). None when the
// executable cannot be read.
std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link,
                                             std::string_view mountinfo);

// The same for this process: $APPIMAGE, $APPDIR, /proc/self/exe and /proc/self/mountinfo.
std::optional<ProgramFile> program_file();

}  // namespace nimbalo
