#pragma once
// Whether the running program lies somewhere that will still be there at the next login.
#include <expected>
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

// The whole test for a program file (or the failure to find it): its path, then its canonical
// path when that differs.
std::optional<BlockReason> classify_program(const std::optional<std::string>& program,
                                            const std::vector<std::string>& temp_dirs);

// The temporary folders of this system: $TMPDIR (when absolute) and /tmp, each also in its
// canonical form.
std::vector<std::string> temp_dirs();

// The test for the running program's file (program_file).
std::optional<BlockReason> classify_exe_location();

}  // namespace nimbalo::autostart
