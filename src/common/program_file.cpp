#include "common/program_file.hpp"

#include <sys/stat.h>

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

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return fields;
}

// The innermost mount that holds `file`.
const MountEntry* mount_of(const fs::path& file, const std::vector<MountEntry>& mounts) {
    const MountEntry* best = nullptr;
    std::size_t depth = 0;
    for (const MountEntry& m : mounts) {
        const fs::path mount = m.point.lexically_normal();
        if (mount != "/" && !lies_inside(file, mount)) continue;
        const auto parts = static_cast<std::size_t>(std::distance(mount.begin(), mount.end()));
        if (!best || parts >= depth) {  // a later mount at the same place covers an earlier one
            best = &m;
            depth = parts;
        }
    }
    return best;
}

bool image_file_system(std::string_view type) {
    return type == "squashfs" || type == "fuse" || type.starts_with("fuse.");
}

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

// The file a path names (links followed); none when there is none.
std::optional<FileId> file_id(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool is_regular_file(const char* path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The AppImage's real path when this process runs from that image's own mount at `appdir`.
std::optional<fs::path> running_image(const char* appimage, const char* appdir,
                                      const fs::path& executable, std::string_view mountinfo) {
    if (!appimage || !appdir || !fs::path(appimage).is_absolute() ||
        !fs::path(appdir).is_absolute() || !is_regular_file(appimage))
        return std::nullopt;
    // The link's target is canonical; the variable may name the mount through a link.
    std::error_code ec;
    fs::path mount = fs::weakly_canonical(appdir, ec);
    if (ec) mount = fs::path(appdir);
    mount = mount.lexically_normal();
    if (!mount.has_filename()) mount = mount.parent_path();  // a final "/"
    if (mount == "/") return std::nullopt;
    const auto mounts = mount_entries(mountinfo);
    const MountEntry* holder = mount_of(executable, mounts);
    if (!holder || holder->point.lexically_normal() != mount || !image_file_system(holder->type))
        return std::nullopt;
    const auto image = file_id(appimage);
    if (!image || file_id(holder->source.c_str()) != image) return std::nullopt;
    fs::path real = fs::canonical(appimage, ec);
    if (ec) return std::nullopt;
    return real;
}

}  // namespace

std::vector<MountEntry> mount_entries(std::string_view mountinfo) {
    std::vector<MountEntry> mounts;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        const std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // "<id> <parent> <major:minor> <root> <mount point> <options> [<optional>...] - <type>
        // <source> <super options>"
        const auto fields = split_fields(line);
        if (fields.size() < 10 || !fields[4].starts_with('/')) continue;
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 2 >= fields.size()) continue;
        mounts.push_back({decode_octal_escapes(fields[4]), decode_octal_escapes(fields[dash + 1]),
                          decode_octal_escapes(fields[dash + 2])});
    }
    return mounts;
}

std::optional<ProgramFile> program_file_from(const char* appimage, const char* appdir,
                                             const std::string& exe_link,
                                             std::string_view mountinfo) {
    std::error_code ec;
    std::string target = fs::read_symlink(exe_link, ec).string();
    if (ec || target.empty()) return std::nullopt;
    // The link itself opens the running file, also after it was deleted.
    const auto running = file_id(exe_link.c_str());
    const auto is_running = [&](const std::string& path) {
        return running && file_id(path.c_str()) == running;
    };
    bool replaced = false;
    constexpr std::string_view kDeleted = " (deleted)";
    if (!is_running(target)) {
        if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
        replaced = !is_running(target);
    }
    const fs::path executable(target);
    if (auto image = running_image(appimage, appdir, executable, mountinfo))
        return ProgramFile{*image, true, false};
    return ProgramFile{executable, false, replaced};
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
