#include "common/time_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nimbalo {
namespace {

constexpr std::uint64_t kBase = 1772360430000;  // 2026-03-01 10:20:30 UTC

struct Case {
    std::string text;
    std::optional<std::uint64_t> want;
};

TEST(ParseRfc3339Ms, AcceptedFormsAndTheirValues) {
    const Case cases[] = {
        {"2026-03-01T10:20:30Z", kBase},
        {"2026-03-01 10:20:30", kBase},
        {"2026-03-01T10:20:30", kBase},
        {"2026-03-01T10:20:30.000+00:00", kBase},
        {"2026-03-01T18:20:30+08:00", kBase},
        {"2026-03-01T18:20:30+0800", kBase},
        {"2026-03-01T18:20:30+08", kBase},
        {"2026-03-01T18:20:30+080", kBase},  // three bytes: hours only
        {"2026-03-01T02:20:30-08:00", kBase},
        {"2026-03-01T10:20:30+", kBase},   // sign without digits: no offset
        {"2026-03-01T10:20:30+1", kBase},  // one byte: no offset
        {"2026-03-01T10:20:30.5Z", kBase + 500},
        {"2026-03-01T10:20:30.12Z", kBase + 120},
        {"2026-03-01T10:20:30.123999Z", kBase + 123},
        {"2026-03-01T10:20:30.Z", kBase},
        {"2026-03-01T10x20y30Z", kBase},
        {"2026-03-01T10:20:30z", kBase},
        {"2026-03-01T10:20:30 trailing words", kBase},
        {" \t2026-03-01T10:20:30Z\n", kBase},
        {"\u3000\u00a02026-03-01T10:20:30Z\u2028", kBase},  // Unicode white space is trimmed
        {"2026-02-29T10:20:30Z", kBase},                    // 29 Feb 2026 is 1 March
        {"2026-02-31T10:20:30Z", kBase + 2 * 86'400'000},
        {"2026-03-01T10:20:60Z", kBase + 30'000},  // leap second: first second of next minute
        {"2026-03-01T10:20:30+1:30", kBase - 5'400'000},
        {"2026-03-01T10:20:30+-1:00", kBase + 3'600'000},
        {"2026-03-01T10:20:30+99:00", kBase - 99ull * 3'600'000},
        {"+026-03-01T10:20:30Z", std::nullopt},  // year 26 is before the epoch
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00+00:01", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"1970-01-01T01:00:00+01:00", 0},
        {"2000-01-01T00:00:00Z", 946'684'800'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_rfc3339_ms(c.text), c.want) << c.text;
    }
}

TEST(ParseRfc3339Ms, MalformedTextHasNoValue) {
    const std::string cases[] = {
        "",
        "2026-03-01T10:20:3",  // 18 bytes
        "2026-03-01t10:20:30Z", "2026-3-1T10:20:30Z", "2026/03/01T10:20:30Z",
        "2026-03-01X10:20:30Z", "2026-13-01T10:20:30Z", "2026-00-01T10:20:30Z",
        "2026-03-32T10:20:30Z", "2026--1-01T10:20:30Z", "2026-03-01T24:20:30Z",
        "2026-03-01T10:60:30Z", "2026-03-01T10:20:61Z", "2026-03-01T-1:20:30Z",
        "2026-03-01T1 :20:30Z", "20a6-03-01T10:20:30Z", "2026-03-01T10:20:30+05:30:00",
        "2026-03-01T10:20:30+:30", "2026-03-01T10:20:30+05:", "2026-03-01T10:20:30+ab",
        "2026-03-01T10:20:30+0a00",
        "2026-03-01T10:20:30+\xc3\xa9",  // a two-byte piece that is one character
        // Offsets and values whose arithmetic overflows 64 bits.
        "2026-03-01T10:20:30+9223372036854775807:00", "2026-03-01T10:20:30-9223372036854775808:00",
        "2026-03-01T10:20:30+99999999999999999999:00", "2026-03-01T10:20:30+00:9223372036854775807",
        "2026-03-01T10:20:30-2562047788015:00",  // fits in seconds, overflows in milliseconds
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_rfc3339_ms(c), std::nullopt) << c;
    }
}

}  // namespace
}  // namespace nimbalo
