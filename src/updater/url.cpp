#include "updater/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace nimbalo::updater {

namespace {

struct UrlHandleFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The part's text; none when the URL lacks it. An empty part counts as absent.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
    std::string value(raw);
    curl_free(raw);
    if (value.empty()) return std::nullopt;
    return value;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool has_unsafe_url_byte(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f || c == '\\') return true;
    return false;
}

std::optional<UrlParts> parse_url(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, UrlHandleFree> url(curl_url());
    if (!url) return std::nullopt;
    std::string owned(text);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
    parts.host = lower(part(url.get(), CURLUPART_HOST).value_or(""));
    parts.has_port = part(url.get(), CURLUPART_PORT).has_value();
    parts.has_user = part(url.get(), CURLUPART_USER).has_value();
    parts.has_password = part(url.get(), CURLUPART_PASSWORD).has_value();
    if (parts.scheme.empty()) return std::nullopt;
    return parts;
}

}  // namespace nimbalo::updater
