#pragma once
// Reading freedesktop.org desktop entry files (the [Desktop Entry] group) and writing Exec
// arguments into them.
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

// A string value as it reads with its escapes undone ("\s", "\n", "\t", "\r", "\\").
std::string unescape(std::string_view value);

// The arguments of an Exec= value as written in the file (value escapes and quoting undone, "%%"
// made "%", field codes such as %f dropped: they stand for nothing at login); none when a quote
// is not closed or the value is empty.
std::optional<std::vector<std::string>> exec_arguments(std::string_view value);

// The items of a list value ("KDE;GNOME;"), empty items left out; $XDG_CURRENT_DESKTOP lists
// the same names with ':' between them.
std::vector<std::string> list_items(std::string_view value, char separator = ';');

// Whether the text is a desktop entry as the desktop's own readers take it: UTF-8; only blank
// lines, comments, "[Group]" headers and "Key=value" lines (Key of letters, digits and '-', an
// optional "[locale]"); nothing before the first group, which is [Desktop Entry]; no group and
// no key of a group twice.
bool well_formed(std::string_view text);

// The value of `key` in the [Desktop Entry] group as written (white space around '=' and at the
// end removed, escapes kept); none when the group or the key is missing.
std::optional<std::string> value(std::string_view text, std::string_view key);

}  // namespace nimbalo::shell::desktop_entry
