#include "shell/desktop_entry.hpp"

#include <algorithm>
#include <set>

#include "common/text.hpp"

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

bool is_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_locale_char(char c) {
    return is_key_char(c) || c == '_' || c == '@' || c == '.';
}

// "Key" or "Key[locale]".
bool is_key(std::string_view key) {
    std::size_t open = key.find('[');
    std::string_view base = key.substr(0, open);
    if (base.empty() || !std::ranges::all_of(base, is_key_char)) return false;
    if (open == std::string_view::npos) return true;
    std::string_view locale = key.substr(open + 1);
    if (locale.size() < 2 || locale.back() != ']') return false;
    locale.remove_suffix(1);
    return std::ranges::all_of(locale, is_locale_char);
}

// "[name]" with a name of printable ASCII other than the brackets.
bool is_group_line(std::string_view line) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') return false;
    std::string_view name = line.substr(1, line.size() - 2);
    return std::ranges::all_of(name, [](char c) { return c >= 0x20 && c < 0x7f && c != '[' && c != ']'; });
}

}  // namespace

bool well_formed(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    std::set<std::string, std::less<>> groups, keys;
    bool in_group = false;
    for (const std::string& raw : split_lines(text)) {
        std::string_view t = trim_blanks(raw);
        if (t.empty() || t.front() == '#') continue;
        if (t.front() == '[') {
            if (!is_group_line(t)) return false;
            if (!in_group && t != kGroup) return false;
            if (!groups.emplace(t).second) return false;
            in_group = true;
            keys.clear();
            continue;
        }
        auto key = key_of(t);
        if (!in_group || !key || !is_key(*key) || !keys.emplace(*key).second) return false;
    }
    return in_group;
}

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

std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            switch (value[++i]) {
                case 's': out += ' '; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                default: out += value[i];
            }
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<std::vector<std::string>> exec_arguments(std::string_view value) {
    // The string value's escapes first, then the command line's own quoting.
    const std::string line = unescape(value);
    std::vector<std::string> args;
    std::string arg;
    bool in_arg = false, quoted = false, field_code = false;
    auto end_arg = [&] {
        if (in_arg && !field_code) args.push_back(arg);
        arg.clear();
        in_arg = field_code = false;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                arg += line[++i];
            } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                arg += line[++i];
            } else {
                arg += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            end_arg();
            continue;
        }
        in_arg = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < line.size()) {
            if (line[++i] == '%') arg += '%';
            else if (arg.empty()) field_code = true;  // a code alone is no argument at all
        } else {
            arg += c;
        }
    }
    if (quoted) return std::nullopt;
    end_arg();
    if (args.empty()) return std::nullopt;
    return args;
}

std::vector<std::string> list_items(std::string_view value, char separator) {
    std::vector<std::string> items;
    while (!value.empty()) {
        std::size_t end = value.find(separator);
        std::string_view item = value.substr(0, end);
        if (!item.empty()) items.emplace_back(item);
        value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
    }
    return items;
}

}  // namespace nimbalo::shell::desktop_entry
