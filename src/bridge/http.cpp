#include "bridge/http.hpp"

#include <simdjson.h>

#include <algorithm>
#include <vector>

#include "common/text.hpp"

namespace nimbalo::bridge {
namespace {

bool is_space_code_point(std::string_view code_point) {
    if (code_point.size() == 1) {
        char c = code_point[0];
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
    return trim_unicode(code_point).empty();
}

std::size_t code_point_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    return 4;
}

// Splits valid UTF-8 at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t len =
            std::min(code_point_length(static_cast<unsigned char>(line[i])), line.size() - i);
        bool space = is_space_code_point(line.substr(i, len));
        if (space && start != std::string_view::npos) {
            words.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return trimmed;
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > kMaxRequestBody) return std::nullopt;
    }
    return n;
}

}  // namespace

std::size_t find_head_end(std::string_view bytes, std::size_t from) {
    // Back up so that an empty line split across two reads is found.
    from = from < 2 ? 0 : from - 2;
    for (std::size_t lf = bytes.find('\n', from); lf != std::string_view::npos;
         lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

std::optional<BridgeRequest> parse_request_head(std::string_view head) {
    if (head.size() > kHeaderBudget) return std::nullopt;
    // Every line must be valid UTF-8; a line feed never lies inside a code point, so the whole
    // head is checked at once.
    if (!simdjson::validate_utf8(head.data(), head.size())) return std::nullopt;
    auto next_line = [&](std::string_view& line) {
        auto lf = head.find('\n');
        if (lf == std::string_view::npos) return false;
        line = head.substr(0, lf + 1);
        head.remove_prefix(lf + 1);
        return true;
    };
    std::string_view line;
    if (!next_line(line)) return std::nullopt;
    auto words = split_words(line);
    if (words.size() < 2) return std::nullopt;
    BridgeRequest request;
    request.method = words[0];
    request.request_target = words[1];

    bool have_length = false;
    while (true) {
        if (!next_line(line)) return std::nullopt;
        if (line == "\r\n") break;
        std::string_view text = trim_end(line);
        auto colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string name(text.substr(0, colon));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string value(trim_unicode(text.substr(colon + 1)));
        auto store_once = [&](std::optional<std::string>& field) {
            if (field) return false;
            field = std::move(value);
            return true;
        };
        if (name == "host") {
            if (!store_once(request.host)) return std::nullopt;
        } else if (name == "origin") {
            if (!store_once(request.origin)) return std::nullopt;
        } else if (name == "authorization") {
            if (!store_once(request.authorization)) return std::nullopt;
        } else if (name == "content-length") {
            auto length = parse_content_length(value);
            if (have_length || !length) return std::nullopt;
            have_length = true;
            request.content_length = *length;
        } else if (name == "transfer-encoding") {
            return std::nullopt;
        }
    }
    return request;
}

std::string http_response(std::string_view status, std::string_view type, std::string_view body) {
    std::string out;
    out.reserve(192 + body.size());
    out.append("HTTP/1.1 ").append(status).append("\r\nContent-Type: ").append(type);
    out.append("\r\nContent-Length: ").append(std::to_string(body.size()));
    out.append(
        "\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\nCache-Control: "
        "no-cache\r\nConnection: close\r\n\r\n");
    out.append(body);
    return out;
}

const std::string& forbidden_response() {
    static const std::string kForbidden =
        http_response("403 Forbidden", "application/json", R"({"error":"forbidden"})");
    return kForbidden;
}

std::string_view busy_response() {
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace nimbalo::bridge
