#include "common/program_file.hpp"

#include <cstdlib>
#include <system_error>

#include "common/fs.hpp"

namespace nimbalo {

namespace fs = std::filesystem;

namespace {

// "\040" and the like, as the kernel writes spaces, tabs, line feeds and backslashes in paths.
std::string decode_octal_escapes(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The mount point of the innermost mount that holds `file`.
std::optional<fs::path> mount_of(const fs::path& file, const std::vector<fs::path>& mounts) {
    std::optional<fs::path> best;
    std::size_t depth = 0;
    for (const fs::path& m : mounts) {
        const fs::path mount = m.lexically_normal();
        if (mount != "/" && !lies_inside(file, mount)) continue;
        const auto parts = static_cast<std::size_t>(std::distance(mount.begin(), mount.end()));
        if (!best || parts > depth) {
            best = mount;
            depth = parts;
        }
    }
    return best;
}

bool is_regular_file(const char* path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<fs::path> mount_points(std::string_view mountinfo) {
    std::vector<fs::path> mounts;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // "<id> <parent> <major:minor> <root> <mount point> ...": the fifth field
        std::string_view field;
        for (int i = 0; i < 5 && !line.empty(); ++i) {
            const std::size_t space = line.find(' ');
            field = line.substr(0, space);
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
            if (i < 4) field = {};
        }
        if (field.starts_with('/')) mounts.emplace_back(decode_octal_escapes(field));
    }
    return mounts;
}

std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link,
                                             std::string_view mountinfo) {
    std::error_code ec;
    std::string target = fs::read_symlink(exe_link, ec).string();
    if (ec || target.empty()) return std::nullopt;
    constexpr std::string_view kReplaced = " (deleted)";
    if (target.ends_with(kReplaced)) target.resize(target.size() - kReplaced.size());
    const fs::path executable(target);

    if (appimage && appdir && fs::path(appimage).is_absolute() && fs::path(appdir).is_absolute() &&
        is_regular_file(appimage)) {
        // The link's target is canonical; the variable may name the mount through a link.
        fs::path mount = fs::weakly_canonical(appdir, ec);
        if (ec) mount = fs::path(appdir);
        mount = mount.lexically_normal();
        if (!mount.has_filename()) mount = mount.parent_path();  // a final "/"
        const auto holder = mount_of(executable, mount_points(mountinfo));
        if (mount != "/" && holder == mount) {
            fs::path image = fs::canonical(appimage, ec);
            if (!ec) return ProgramFile{image, true};
        }
    }
    return ProgramFile{executable, false};
}

std::optional<ProgramFile> program_file() {
    const char* appimage = std::getenv("APPIMAGE");
    const char* appdir = std::getenv("APPDIR");
    // The mount table is asked only of a process that may run from an AppImage.
    std::string mountinfo;
    if (appimage && appdir)
        if (auto text = read_file("/proc/self/mountinfo", 4 << 20)) mountinfo = std::move(*text);
    return program_file_from(appimage, appdir, "/proc/self/exe", mountinfo);
}

}  // namespace nimbalo
