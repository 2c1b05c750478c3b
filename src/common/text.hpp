#pragma once
// Text helpers. Characters are Unicode scalar values (code points), never bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace nimbalo {

bool is_valid_utf8(std::string_view text);
// Valid UTF-8: each invalid sequence (its longest valid prefix) replaced by one U+FFFD.
std::string replace_invalid_utf8(std::string_view text);
// Trims Unicode white space (White_Space property) from both ends. Expects valid UTF-8.
std::string_view trim_unicode(std::string_view text);
std::size_t count_code_points(std::string_view text);
// The first `max_chars` code points.
std::string cut_code_points(std::string_view text, std::size_t max_chars);
// Full Unicode case mapping, the same in every locale ("ß" upper-cases to "SS", "ſ" to "S").
// Expects valid UTF-8; empty when the mapping fails.
std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);

}  // namespace nimbalo
