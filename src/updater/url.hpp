#pragma once
// The parts of an absolute URL that the updater and the link allow-list look at, as a standard
// URL parser sees them.
#include <optional>
#include <string>
#include <string_view>

namespace nimbalo::updater {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case; empty when the URL has none
    bool has_port = false;
    bool has_user = false;  // a non-empty user name
    bool has_password = false;
};

// None when the text does not parse as an absolute URL.
std::optional<UrlParts> parse_url(std::string_view text);

// A byte below 0x20, a space, DEL or a backslash.
bool has_unsafe_url_byte(std::string_view text);

}  // namespace nimbalo::updater
