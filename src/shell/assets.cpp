#include "shell/assets.hpp"

namespace nimbalo::shell {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XY" becomes the byte 0xXY; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && in.size() - i >= 3) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

}  // namespace

std::string_view asset_mime_type(std::string_view name) {
    struct Type {
        std::string_view suffix, mime;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},          {".png", "image/png"},      {".webp", "image/webp"},
        {".json", "application/json"}, {".svg", "image/svg+xml"},  {".woff2", "font/woff2"},
    };
    for (const Type& t : kTypes)
        if (name.ends_with(t.suffix)) return t.mime;
    return "application/octet-stream";
}

std::optional<Asset> resolve_embedded_asset(const EmbeddedTable& table, std::string_view name) {
    if (name.ends_with('/')) name.remove_suffix(1);
    std::string decoded = percent_decode(name);
    if (decoded.starts_with('/')) decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";
    for (std::string candidate :
         {decoded, decoded + ".html", decoded + "/index.html", std::string("index.html")}) {
        const EmbeddedFile* file = find_embedded(table, "/" + candidate);
        if (file == nullptr) continue;
        auto bytes = embedded_bytes(table, *file);
        if (!bytes) return std::nullopt;
        std::string_view mime = asset_mime_type(candidate);
        return Asset{std::move(candidate), std::move(*bytes), std::string(mime)};
    }
    return std::nullopt;
}

std::optional<Asset> resolve_embedded_asset(std::string_view name) {
    return resolve_embedded_asset(embedded_asset_table(), name);
}

}  // namespace nimbalo::shell
