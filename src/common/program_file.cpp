#include "common/program_file.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/fs.hpp"

namespace nimbalo {

namespace fs = std::filesystem;

std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link) {
    std::error_code ec;
    std::string target = fs::read_symlink(exe_link, ec).string();
    if (ec || target.empty()) return std::nullopt;
    constexpr std::string_view kReplaced = " (deleted)";
    if (target.ends_with(kReplaced)) target.resize(target.size() - kReplaced.size());
    const fs::path executable(target);

    if (appimage && appdir && fs::path(appimage).is_absolute() && fs::path(appdir).is_absolute()) {
        // The link's target is canonical; the variable may name the mount through a link.
        fs::path mount = fs::weakly_canonical(appdir, ec);
        if (ec) mount = fs::path(appdir).lexically_normal();
        if (lies_inside(executable, mount)) return ProgramFile{fs::path(appimage), true};
    }
    return ProgramFile{executable, false};
}

std::optional<ProgramFile> program_file() {
    return program_file_from(std::getenv("APPIMAGE"), std::getenv("APPDIR"), "/proc/self/exe");
}

}  // namespace nimbalo
