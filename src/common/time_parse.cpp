#include "common/time_parse.hpp"

#include <cstddef>

namespace nimbalo {
namespace {

// Length of the Unicode white-space character that starts at `s[i]`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    std::size_t left = s.size() - i;
    unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (left < 3) return 0;
    if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the Unicode white-space character that ends just before `s[end]`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(s, end - len) == len) return len;
    }
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t start = 0, end = s.size();
    while (start < end) {
        std::size_t n = space_at(s.substr(0, end), start);
        if (n == 0) break;
        start += n;
    }
    while (end > start) {
        std::size_t n = space_before(s.substr(start, end - start), end - start);
        if (n == 0) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign followed by one or more decimal digits and nothing else; none on overflow.
std::optional<std::int64_t> signed_field(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        int digit = c - '0';
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, digit,
                                   &value))  // accumulate negatively: covers INT64_MIN
            return std::nullopt;
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

// Days from 1970-01-01 to the given proleptic Gregorian date; day and month are not cross-checked.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Checked {
    std::int64_t value = 0;
    bool ok = true;
    Checked& add(std::int64_t v) {
        ok = ok && !__builtin_add_overflow(value, v, &value);
        return *this;
    }
    Checked& mul(std::int64_t v) {
        ok = ok && !__builtin_mul_overflow(value, v, &value);
        return *this;
    }
};

}  // namespace

std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text) {
    std::string_view s = trim_unicode(text);
    if (s.size() < 19) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ')) return std::nullopt;

    auto year = signed_field(s.substr(0, 4));
    auto month = signed_field(s.substr(5, 2));
    auto day = signed_field(s.substr(8, 2));
    auto hour = signed_field(s.substr(11, 2));
    auto minute = signed_field(s.substr(14, 2));
    auto second = signed_field(s.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 ||
        *minute < 0 || *minute > 59 || *second < 0 || *second > 60)
        return std::nullopt;

    std::size_t pos = 19;
    std::int64_t millis = 0;
    if (s.size() > 19 && s[19] == '.') {
        pos = 20;
        int taken = 0;
        while (pos < s.size() && is_digit(s[pos])) {
            if (taken < 3) {
                millis = millis * 10 + (s[pos] - '0');
                ++taken;
            }
            ++pos;
        }
        for (; taken < 3; ++taken) millis *= 10;
    }

    std::int64_t offset_sign = 0, offset_hours = 0, offset_minutes = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        offset_sign = s[pos] == '+' ? 1 : -1;
        std::string_view rest = s.substr(pos + 1);
        std::optional<std::int64_t> h = 0, m = 0;
        if (auto colon = rest.find(':'); colon != std::string_view::npos) {
            h = signed_field(rest.substr(0, colon));
            m = signed_field(rest.substr(colon + 1));
        } else if (rest.size() >= 4) {
            h = signed_field(rest.substr(0, 2));
            m = signed_field(rest.substr(2, 2));
        } else if (rest.size() >= 2) {
            h = signed_field(rest.substr(0, 2));
        }
        if (!h || !m) return std::nullopt;
        offset_hours = *h;
        offset_minutes = *m;
    }

    Checked offset;
    offset.value = offset_hours;
    offset.mul(3600);
    Checked offset_min;
    offset_min.value = offset_minutes;
    offset_min.mul(60);
    offset.add(offset_min.value).mul(offset_sign);
    if (!offset_min.ok || !offset.ok) return std::nullopt;

    Checked total;
    total.value = days_from_civil(*year, *month, *day);
    total.mul(86400).add(*hour * 3600 + *minute * 60 + *second);
    if (offset.value == INT64_MIN) return std::nullopt;
    total.add(-offset.value).mul(1000).add(millis);
    if (!total.ok || total.value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(total.value);
}

}  // namespace nimbalo
