#include "ai_monitor/reading.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "common/fs.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

Stamp stamp_of(const struct stat& st) {
    std::uint64_t ms = 0;
    if (st.st_mtim.tv_sec >= 0)
        ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
    return Stamp{ms, static_cast<std::uint64_t>(st.st_size)};
}

bool has_extension(std::string_view name, std::string_view ext) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == ext;
}

namespace {

struct Walk {
    int max_level;
    std::string_view ext;
    std::optional<NewestFile> best;

    void dir(int fd, const std::string& path, int level) {
        DIR* d = fdopendir(fd);
        if (!d) {
            ::close(fd);
            return;
        }
        while (dirent* e = readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            unsigned char type = e->d_type;
            struct stat st {};
            bool have_stat = false;
            if (type == DT_UNKNOWN) {
                if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                have_stat = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                if (level >= max_level) continue;
                int sub =
                    openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                dir(sub, path + "/" + std::string(name), level + 1);
            } else if (type == DT_REG && has_extension(name, ext)) {
                if (!have_stat && fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
                Stamp s = stamp_of(st);
                if (!best || s.mtime_ms > best->stamp.mtime_ms)
                    best = NewestFile{path + "/" + std::string(name), s};
            }
        }
        closedir(d);
    }
};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one scalar value of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

std::string from_code_points(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

bool starts_with_link(std::u32string_view word) {
    for (std::u32string_view prefix : {U"http://", U"https://", U"file://"})
        if (word.starts_with(prefix)) return true;
    return false;
}

bool is_edge_mark(char32_t c) {
    return c == U'#' || c == U'*' || c == U'>' || c == U'`' || c == U'\u2022';
}

}  // namespace

std::optional<Stamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stamp_of(st);
}

std::optional<Stamp> combined_file_stamp(const std::vector<std::filesystem::path>& paths) {
    std::optional<Stamp> out;
    for (const auto& p : paths) {
        auto s = file_stamp(p);
        if (!s) continue;
        if (!out) {
            out = s;
            continue;
        }
        out->mtime_ms = std::max(out->mtime_ms, s->mtime_ms);
        out->size = s->size > std::numeric_limits<std::uint64_t>::max() - out->size
                        ? std::numeric_limits<std::uint64_t>::max()
                        : out->size + s->size;
    }
    return out;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<NewestFile> newest_file(const std::filesystem::path& root, int max_level,
                                      std::string_view ext) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Walk walk{max_level, ext, std::nullopt};
    walk.dir(fd, root.string(), 0);
    return walk.best;
}

std::string read_tail_text(const std::filesystem::path& path, std::uint64_t max_bytes) {
    auto bytes = read_tool_tail(path, max_bytes);
    if (!bytes) return {};
    return replace_invalid_utf8(*bytes);
}

std::vector<std::string_view> newest_lines(std::string_view text, std::size_t max_lines) {
    std::vector<std::string_view> lines;
    if (text.empty() || max_lines == 0) return lines;
    std::size_t end = text.size();
    if (text.back() == '\n') --end;
    while (lines.size() < max_lines) {
        std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        end = nl;
    }
    return lines;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return {};
    if (count_code_points(trimmed) <= n) return std::string(trimmed);
    if (n == 0) return {};
    return cut_code_points(trimmed, n - 1) + "\u2026";
}

std::string clean_snippet(std::string_view text, std::size_t n) {
    // 1. Markup out, line breaks and tabs to spaces, bounded walk.
    const std::size_t walk_limit = 4 * n + 64;
    std::u32string plain;
    bool in_tag = false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_code_point(text, i);
        if (c == U'<') {
            in_tag = true;
            continue;
        }
        if (in_tag) {
            if (c == U'>') {
                in_tag = false;
                if (!plain.empty() && plain.back() != U' ') plain += U' ';
            }
            continue;
        }
        plain += (c == U'\t' || c == U'\n' || c == U'\r') ? U' ' : c;
        if (plain.size() > walk_limit) break;
    }
    // 2. Words without links and edge marks.
    std::u32string out;
    std::size_t i = 0;
    while (i < plain.size() && out.size() < n + 4) {
        while (i < plain.size() && is_unicode_space(plain[i])) ++i;
        std::size_t start = i;
        while (i < plain.size() && !is_unicode_space(plain[i])) ++i;
        if (start == i) break;
        std::u32string_view word(plain.data() + start, i - start);
        if (starts_with_link(word)) continue;
        while (!word.empty() && is_edge_mark(word.front())) word.remove_prefix(1);
        while (!word.empty() && is_edge_mark(word.back())) word.remove_suffix(1);
        while (!word.empty() && word.front() == U'-') word.remove_prefix(1);
        if (word.empty()) continue;
        if (!out.empty()) out += U' ';
        out += word;
    }
    return truncate_with_ellipsis(from_code_points(out), n);
}

}  // namespace nimbalo::ai_monitor
