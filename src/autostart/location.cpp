#include "autostart/location.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/text.hpp"

namespace nimbalo::autostart {

namespace {

std::vector<std::string_view> split_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find_first_of("/\\", start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_drive_path(std::string_view text) {
    if (text.starts_with("\\\\?\\") || text.starts_with("\\\\.\\")) text.remove_prefix(4);
    return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':';
}

bool inside(std::string_view path, std::string_view dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (dir.empty() || dir == "/") return false;
    return path.size() > dir.size() + 1 && path.starts_with(dir) && path[dir.size()] == '/';
}

}  // namespace

std::string_view block_code(BlockReason reason) {
    switch (reason) {
        case BlockReason::DmgVolume:
            return "dmg_volume";
        case BlockReason::AppTranslocation:
            return "app_translocation";
        case BlockReason::TempDirectory:
            return "temp_directory";
        case BlockReason::InvalidPath:
            return "invalid_path";
    }
    return "invalid_path";
}

std::optional<BlockReason> classify_path_text(std::string_view path,
                                              const std::vector<std::string>& temp_dirs) {
    std::string text = replace_invalid_utf8(path);
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return BlockReason::InvalidPath;

    auto pieces = split_pieces(trimmed);
    if (std::ranges::any_of(pieces, [](auto p) { return iequals(p, "apptranslocation"); }))
        return BlockReason::AppTranslocation;

    std::string lowered(trimmed);
    for (char& c : lowered) c = c == '\\' ? '/' : ascii_lower(c);
    for (std::string_view root : {"/volumes", "/private/volumes"})
        if (lowered == root || lowered.starts_with(std::string(root) + "/"))
            return BlockReason::DmgVolume;

    if (trimmed.find('\\') != std::string_view::npos || is_drive_path(trimmed)) {
        std::vector<std::string_view> folders;
        for (auto p : pieces)
            if (!p.empty()) folders.push_back(p);
        if (folders.size() >= 2) folders.pop_back();
        if (std::ranges::any_of(folders,
                                [](auto p) { return iequals(p, "temp") || iequals(p, "tmp"); }))
            return BlockReason::TempDirectory;
    }

    // An AppImage is mounted below a ".mount_<random>" folder for as long as it runs.
    std::vector<std::string_view> folders(pieces.begin(), pieces.end() - 1);
    if (std::ranges::any_of(folders, [](auto p) { return p.starts_with(".mount_"); }))
        return BlockReason::DmgVolume;
    if (std::ranges::any_of(temp_dirs, [&](const std::string& d) { return inside(trimmed, d); }))
        return BlockReason::TempDirectory;
    return std::nullopt;
}

std::optional<std::uint64_t> file_system_type(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_type);
}

bool is_temporary_file_system(std::uint64_t type) {
    return type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

std::optional<BlockReason> classify_program(const std::optional<std::string>& program,
                                            const std::vector<std::string>& temp_dirs,
                                            const FileSystemType& fs_type) {
    if (!program) return BlockReason::InvalidPath;
    if (auto reason = classify_path_text(*program, temp_dirs)) return reason;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*program, ec);
    if (!ec && canonical.string() != *program)
        if (auto reason = classify_path_text(canonical.string(), temp_dirs)) return reason;
    auto type = fs_type(*program);
    if (type && is_temporary_file_system(*type)) return BlockReason::TempDirectory;
    return std::nullopt;
}

std::vector<std::string> temp_dirs() {
    std::vector<std::string> dirs;
    auto add = [&](const std::string& dir) {
        if (std::ranges::find(dirs, dir) == dirs.end()) dirs.push_back(dir);
    };
    std::vector<std::string> bases;
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && std::filesystem::path(tmpdir).is_absolute()) bases.emplace_back(tmpdir);
    for (const char* dir : {"/tmp", "/var/tmp", "/dev/shm"}) bases.emplace_back(dir);
    for (const auto& base : bases) {
        add(base);
        std::error_code ec;
        auto canonical = std::filesystem::canonical(base, ec);
        if (!ec) add(canonical.string());
    }
    return dirs;
}

std::optional<BlockReason> classify_exe_location(const std::optional<std::string>& program) {
    return classify_program(program, temp_dirs());
}

}  // namespace nimbalo::autostart
