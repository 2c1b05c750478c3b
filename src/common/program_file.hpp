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
    // The file this process runs is no longer at `path`: it was deleted, and `path` names what
    // took its place, if anything (a relaunch starts that; an update must not replace it).
    bool replaced = false;
    bool operator==(const ProgramFile&) const = default;
};

// One mount of a mountinfo text (the format of /proc/self/mountinfo), its fields with the
// kernel's octal escapes decoded.
struct MountEntry {
    std::filesystem::path point;
    std::string type;    // "ext4", "fuse.Nimbalo.AppImage", "squashfs"
    std::string source;  // the device or what the file system was mounted from
    bool operator==(const MountEntry&) const = default;
};
std::vector<MountEntry> mount_entries(std::string_view mountinfo);

// `appimage` and `appdir`: the values of $APPIMAGE and $APPDIR (null when unset); `exe_link`:
// the kernel's link to the running executable (/proc/self/exe); `mountinfo`: the mount table of
// this process. The AppImage counts only when this process really runs from the image's own
// mount: $APPDIR is the mount (one of the table, not "/") that holds the executable, a FUSE or
// squashfs file system mounted from the file $APPIMAGE names. A process started from another
// AppImage's terminal inherits that program's variables, and a folder bind-mounted at $APPDIR
// is no image. The AppImage is then named by its real path (a link to it is resolved: an update
// replaces the file, not the link). Otherwise the executable: the link's target when that is
// the running file (its name may well end in " (deleted)"); else the target without the
// kernel's " (deleted)" mark, `replaced`. None when the link cannot be read.
std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link,
                                             std::string_view mountinfo);

// The same for this process: $APPIMAGE, $APPDIR, /proc/self/exe and /proc/self/mountinfo.
std::optional<ProgramFile> program_file();

}  // namespace nimbalo
