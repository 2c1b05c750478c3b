#include "common/text.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace nimbalo {
namespace {

struct Decoded {
    char32_t code_point;  // U+FFFD for a malformed sequence
    std::size_t length;   // bytes taken; 1 for a malformed sequence
    bool valid = true;
};

// Decodes the sequence at `pos`; rejects overlong forms, surrogates and values above U+10FFFF.
Decoded decode_at(std::string_view s, std::size_t pos) {
    constexpr Decoded bad{U'\uFFFD', 1, false};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::uint8_t b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return bad;
    }
    if (s.size() - pos < len) return bad;
    for (std::size_t i = 1; i < len; ++i) {
        std::uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return bad;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, len, true};
}

// The White_Space property of the Unicode Character Database.
bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        Decoded d = decode_at(text, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded d = decode_at(text, begin);
        if (!is_white_space(d.code_point)) break;
        begin += d.length;
    }
    // A trailing run of ASCII white space is found from the end: an ASCII byte is always a code
    // point of its own, even after an invalid sequence.
    std::size_t end = text.size();
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 0x80 &&
           is_white_space(static_cast<unsigned char>(text[end - 1])))
        --end;
    if (end == begin || static_cast<unsigned char>(text[end - 1]) < 0x80)
        return text.substr(begin, end - begin);
    // Otherwise walk forward to find where the trailing run of white space starts.
    end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        Decoded d = decode_at(text, pos);
        pos += d.length;
        if (!is_white_space(d.code_point)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_at(text, pos).length;
    return count;
}

std::string cut_code_points(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n)
        pos += decode_at(text, pos).length;
    return std::string(text.substr(0, pos));
}

std::string replace_invalid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // Take the longest valid prefix; an incomplete one becomes one replacement character.
        std::size_t k = 1;
        for (; k < static_cast<std::size_t>(len) && i + k < s.size(); ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (c < l || c > h) break;
        }
        if (k == static_cast<std::size_t>(len)) {
            out.append(s.substr(i, len));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += k;
    }
    return out;
}

namespace {

using CaseMapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Maps with the root locale, so the answer does not depend on the user's language.
std::string map_case(std::string_view text, CaseMapper mapper) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3))
        return {};
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", 0, &error), ucasemap_close);
    if (U_FAILURE(error)) return {};
    // Three times the bytes fits every mapping; the library says so if one ever needs more.
    std::string out(text.size() * 3, '\0');
    int32_t length = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        error = U_ZERO_ERROR;
        length = mapper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &error);
        if (error != U_BUFFER_OVERFLOW_ERROR || length <= 0) break;
        out.assign(static_cast<std::size_t>(length), '\0');
    }
    if (U_FAILURE(error) || length < 0) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    return map_case(text, ucasemap_utf8ToLower);
}

std::string to_upper_unicode(std::string_view text) {
    return map_case(text, ucasemap_utf8ToUpper);
}

}  // namespace nimbalo
