#pragma once
// The program file of a release archive (tar, gzip-compressed or not). A release archive holds
// that one file at its top and nothing else (a folder entry for the archive's own top is
// allowed): another file, a folder, a link or a name below a folder refuses the whole archive
// before anything of it is written, and so does a program file larger than the cap.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace nimbalo::updater {

inline constexpr std::uint64_t kMaxProgramBytes = 512ull * 1024 * 1024;

// What the archive must hold: a file named `name`, or, for an AppImage, a file whose name ends
// in ".AppImage".
struct ReleaseContent {
    std::string name;
    bool appimage = false;
};

struct UnpackError {
    std::string text;
    bool refused = false;  // the archive itself is at fault (not the file system)
};

// Writes the program file to `out` (an empty file open for writing) and answers its name in the
// archive.
std::expected<std::string, UnpackError> unpack_program_file(
    const std::filesystem::path& archive, const ReleaseContent& content, int out,
    std::uint64_t max_bytes = kMaxProgramBytes);

}  // namespace nimbalo::updater
