#pragma once
// Whether the running program lies somewhere that will still be there at the next login.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo::autostart {

enum class BlockReason { DmgVolume, AppTranslocation, TempDirectory, InvalidPath };

// "dmg_volume", "app_translocation", "temp_directory", "invalid_path".
std::string_view block_code(BlockReason reason);

// Classifies one path text. Besides the mounted-volume, translocation and Windows temporary
// folder rules, a path inside an AppImage's transient mount (a ".mount_*" folder) counts as a
// mounted volume, and a path inside one of `temp_dirs` as a temporary folder.
std::optional<BlockReason> classify_path_text(std::string_view path,
                                              const std::vector<std::string>& temp_dirs);

// The type of the file system holding a path (statfs's f_type); none when it cannot be read.
using FileSystemType = std::function<std::optional<std::uint64_t>(const std::string& path)>;
std::optional<std::uint64_t> file_system_type(const std::string& path);

// Whether a file system of that type lives only in memory (tmpfs, ramfs): gone at the next boot.
bool is_temporary_file_system(std::uint64_t type);

// The whole test for a program file (or the failure to find it): its path, then its canonical
// path when that differs, then the file system it lies on.
std::optional<BlockReason> classify_program(const std::optional<std::string>& program,
                                            const std::vector<std::string>& temp_dirs,
                                            const FileSystemType& fs_type = file_system_type);

// The temporary folders of this system: $TMPDIR (when absolute), /tmp, /var/tmp and /dev/shm,
// each also in its canonical form.
std::vector<std::string> temp_dirs();

// The test for a program file of this system (none: it could not be found).
std::optional<BlockReason> classify_exe_location(const std::optional<std::string>& program);

}  // namespace nimbalo::autostart
