#pragma once
// The pages compiled into the executable, looked up by the name a web view or the bridge asks
// for.
#include <optional>
#include <string>
#include <string_view>

#include "common/embedded.hpp"

namespace nimbalo::shell {

struct Asset {
    std::string name;       // the name that was found, without a leading "/": "index.html"
    std::string bytes;      // decompressed
    std::string mime_type;  // from `name`, see asset_mime_type
};

// Looks `name` ("index.html", "pet/skins.js"; path only, no query) up: drops one trailing "/",
// percent-decodes, drops one leading "/", uses "index.html" for an empty name, then tries the
// name, the name + ".html", the name + "/index.html" and finally "index.html". Nothing only when
// even "index.html" is missing (or an entry is damaged).
std::optional<Asset> resolve_embedded_asset(std::string_view name);
std::optional<Asset> resolve_embedded_asset(const EmbeddedTable& table, std::string_view name);

// The media type of the app scheme's responses, by the end of the name (case-sensitive). Text
// assets are all UTF-8.
std::string_view asset_mime_type(std::string_view name);

}  // namespace nimbalo::shell
