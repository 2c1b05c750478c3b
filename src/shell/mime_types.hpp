#pragma once
// Content types of the embedded page assets, by file extension.
#include <string_view>

namespace nimbalo::shell {

// "text/javascript" for scripts (module loading needs a script type), "text/html" for markup,
// both marked UTF-8; "application/octet-stream" for anything unknown. Case-insensitive; the query is ignored.
std::string_view mime_type_for(std::string_view path);

}  // namespace nimbalo::shell
