#include "common/program_file.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace nimbalo {

namespace fs = std::filesystem;

namespace {

// `path` below `folder` (both absolute), compared component by component.
bool lies_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;  // the empty last component of a trailing "/"
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return p != path.end();
}

}  // namespace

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
