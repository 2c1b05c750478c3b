#pragma once
// Reading and editing freedesktop.org desktop entry files (the [Desktop Entry] group), keeping
// every line that is not changed: comments, other groups, localised keys, unknown keys.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbalo::shell::desktop_entry {

// One argument of an Exec= value, ready to be written into the file: quoted when it holds a
// reserved character (with ", `, $ and \ escaped inside the quotes), % doubled, and then escaped
// as a string value (\ doubled, line breaks and tabs as \n, \r, \t).
std::string exec_argument(std::string_view argument);

// Whether the text is a desktop entry as the desktop's own readers take it: UTF-8; only blank
// lines, comments, "[Group]" headers and "Key=value" lines (Key of letters, digits and '-', an
// optional "[locale]"); nothing before the first group, which is [Desktop Entry]; no group and
// no key of a group twice.
bool well_formed(std::string_view text);

// The value of `key` in the [Desktop Entry] group as written (white space around '=' and at the
// end removed, escapes kept); none when the group or the key is missing.
std::optional<std::string> value(std::string_view text, std::string_view key);

// The entry with each key set to its value in the [Desktop Entry] group: an existing line of the
// key is replaced in place, a missing key is added after the group's last entry, and a missing
// group is added at the top. Every other line stays as it was.
std::string with_values(std::string_view text,
                        const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace nimbalo::shell::desktop_entry
