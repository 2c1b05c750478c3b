#include "shell/desktop_entry.hpp"

#include <algorithm>

namespace nimbalo::shell::desktop_entry {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_group_header(std::string_view line) {
    return trim_blanks(line).starts_with('[');
}

// The key of an entry line ("Key[locale] = value" gives "Key[locale]"); none for comments,
// blank lines and group headers.
std::optional<std::string_view> key_of(std::string_view line) {
    std::string_view t = trim_blanks(line);
    if (t.empty() || t.front() == '#' || t.front() == '[') return std::nullopt;
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim_blanks(t.substr(0, eq));
}

// Lines [first, last) of the [Desktop Entry] group, its header excluded; none without it.
std::optional<std::pair<std::size_t, std::size_t>> group_range(
    const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (trim_blanks(lines[i]) != kGroup) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !is_group_header(lines[end])) ++end;
        return std::pair{i + 1, end};
    }
    return std::nullopt;
}

}  // namespace

std::string exec_argument(std::string_view argument) {
    bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : argument) {
        if (c == '%') {
            quoted += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (quote) quoted += '"';

    std::string escaped;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::optional<std::string> value(std::string_view text, std::string_view key) {
    auto lines = split_lines(text);
    auto range = group_range(lines);
    if (!range) return std::nullopt;
    for (std::size_t i = range->first; i < range->second; ++i) {
        if (key_of(lines[i]) != key) continue;
        std::string_view line = lines[i];
        return std::string(trim_blanks(line.substr(line.find('=') + 1)));
    }
    return std::nullopt;
}

std::string with_values(std::string_view text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    auto lines = split_lines(text);
    auto range = group_range(lines);
    if (!range) {
        std::vector<std::string> head{std::string(kGroup)};
        for (const auto& [k, v] : values) head.push_back(k + "=" + v);
        if (!lines.empty()) head.emplace_back();
        lines.insert(lines.begin(), head.begin(), head.end());
    } else {
        auto [first, end] = *range;
        std::size_t insert_at = first;
        for (std::size_t i = first; i < end; ++i)
            if (!trim_blanks(lines[i]).empty()) insert_at = i + 1;
        std::vector<std::string> missing;
        for (const auto& [k, v] : values) {
            bool found = false;
            for (std::size_t i = first; i < end; ++i) {
                if (key_of(lines[i]) != k) continue;
                lines[i] = k + "=" + v;
                found = true;
            }
            if (!found) missing.push_back(k + "=" + v);
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), missing.begin(),
                     missing.end());
    }
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

}  // namespace nimbalo::shell::desktop_entry
