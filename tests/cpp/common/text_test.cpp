#include "common/text.hpp"

#include <gtest/gtest.h>

namespace nimbalo {
namespace {

TEST(Text, Utf8Validation) {
    struct Case {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"中文 — ok", true},
        {"\xF0\x9F\x90\xB1", true},           // U+1F431
        {"\xEF\xBF\xBD", true},               // U+FFFD itself is valid
        {std::string_view("a\0b", 3), true},  // NUL is a code point
        {"\xC0\xAF", false},                  // overlong "/"
        {"\xE0\x80\xAF", false},              // overlong, three bytes
        {"\xED\xA0\x80", false},              // surrogate U+D800
        {"\xF4\x90\x80\x80", false},          // above U+10FFFF
        {"\xE4\xB8", false},                  // cut short
        {"\x80", false},                      // lone continuation byte
        {"\xFF", false},
        {"ok\xF0\x9F\x90", false},  // truncated at the end
    };
    for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, TrimRemovesEveryWhiteSpaceCodePoint) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"  a b  ", "a b"},
        {"\t\n\v\f\r x \r\n", "x"},
        {"\u3000全角\u3000", "全角"},  // ideographic space
        {"\u00A0nbsp\u00A0", "nbsp"},
        {"\u0085x\u2028\u2029", "x"},  // NEL, line and paragraph separators
        {"\u1680\u2000\u200A x \u202F\u205F", "x"},
        {"\u200Bzero-width\u200B", "\u200Bzero-width\u200B"},  // U+200B is not White_Space
        {"\uFEFFbom", "\uFEFFbom"},                            // nor is the BOM
        {"   ", ""},
        {"", ""},
        {"a \u3000 b", "a \u3000 b"},  // inner space stays
    };
    for (const Case& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(Text, TrimLeavesMalformedBytesInPlace) {
    EXPECT_EQ(trim_unicode(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode("\xE3\x80"), "\xE3\x80");  // half of U+3000 is not white space
}

TEST(Text, CountAndCutByCodePoint) {
    struct Case {
        std::string_view in;
        std::size_t count;
        std::size_t cut_at;
        std::string_view cut;
    } cases[] = {
        {"abc", 3, 2, "ab"},
        {"中文字", 3, 2, "中文"},
        {"🐱🐶", 2, 1, "🐱"},
        {"a🐱b", 3, 2, "a🐱"},
        {"abc", 3, 10, "abc"},
        {"abc", 3, 0, ""},
        {"", 0, 5, ""},
        {"e\u0301", 2, 1, "e"},           // combining mark counts as its own code point
        {"\xFF\xFEx", 3, 2, "\xFF\xFE"},  // malformed bytes count one each, never split further
        {"\xE4\xB8", 2, 1, "\xE4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(count_code_points(c.in), c.count) << c.in;
        std::string cut = cut_code_points(c.in, c.cut_at);
        EXPECT_EQ(cut, c.cut) << c.in;
        if (is_valid_utf8(c.in)) {
            EXPECT_TRUE(is_valid_utf8(cut)) << c.in;
        }
    }
}

TEST(Text, FullUnicodeCaseMapping) {
    struct Case {
        const char* text;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"Wait", "wait", "WAIT"},
        {"stra\u00dfe", "stra\u00dfe", "STRASSE"},                    // sharp s
        {"ta\u017fk", "ta\u017fk", "TASK"},                            // long s
        {"WOR\u212A", "work", "WOR\u212A"},                            // Kelvin sign
        {"\u0130", "i\u0307", "\u0130"},                              // dotted capital I
        {"\u0390", "\u0390", "\u0399\u0308\u0301"},                 // one to three
        {"\u4e2d\u6587 OK", "\u4e2d\u6587 ok", "\u4e2d\u6587 OK"},  // uncased kept
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_lower_unicode(c.text), c.lower) << c.text;
        EXPECT_EQ(to_upper_unicode(c.text), c.upper) << c.text;
    }
}

}  // namespace
}  // namespace nimbalo
