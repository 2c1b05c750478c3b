#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbalo {
namespace {

TEST(JsonWrite, CompactSortedAndDeclaredOrder) {
    Json sorted = {{"zeta", 1}, {"alpha", 2}, {"mid", {{"b", 1}, {"a", 2}}}};
    EXPECT_EQ(to_compact(sorted), R"({"alpha":2,"mid":{"a":2,"b":1},"zeta":1})");
    OrderedJson declared = {{"zeta", 1}, {"alpha", 2}, {"mid", {{"b", 1}, {"a", 2}}}};
    EXPECT_EQ(to_compact(declared), R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
}

TEST(JsonWrite, NumbersAndStrings) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json value;
        std::string text;
    } cases[] = {
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.0, "0.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {42, "42"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
        {Json::array({1.0, std::nan("")}), "[1.0,null]"},
        {"中文 — \"q\"\n", R"("中文 — \"q\"\n")"},
        {std::string("\x01"), R"("\u0001")"},
        {std::string("bad \xFF byte"), "\"bad \xEF\xBF\xBD byte\""},  // never throws
    };
    for (const Case& c : cases) EXPECT_EQ(to_compact(c.value), c.text);
}

TEST(JsonWrite, PrettyMatchesStoredFileLayout) {
    OrderedJson v = {{"b", 1.0},
                     {"a", OrderedJson::array({1, 2})},
                     {"e", OrderedJson::object()},
                     {"l", OrderedJson::array()},
                     {"n", nullptr}};
    EXPECT_EQ(to_pretty(v),
              "{\n"
              "  \"b\": 1.0,\n"
              "  \"a\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"e\": {},\n"
              "  \"l\": [],\n"
              "  \"n\": null\n"
              "}");
    EXPECT_EQ(to_pretty(OrderedJson(std::nan(""))), "null");
    EXPECT_EQ(to_pretty(Json{{"z", 1}, {"a", {{"k", "v"}}}}),
              "{\n  \"a\": {\n    \"k\": \"v\"\n  },\n  \"z\": 1\n}");
}

TEST(JsonParse, LenientAndStrictDifferOnlyOnDuplicates) {
    struct Case {
        std::string_view text;
        bool lenient_ok;
        bool strict_ok;
    } cases[] = {
        {R"({"a":1,"b":[true,null,"x"]})", true, true},
        {"  [1, 2.5, -0, 1e3]  \n", true, true},
        {R"({"a":1,"a":2})", true, false},
        {R"({"o":{"k":1,"k":1}})", true, false},
        {R"([{"k":1},{"k":2}])", true, true},  // same key in sibling objects is fine
        {R"({"a":1} x)", false, false},        // trailing content
        {R"({"a":1}{})", false, false},
        {"", false, false},
        {"{", false, false},
        {"[1,]", false, false},
        {"{'a':1}", false, false},
        {"\"\xFF\"", false, false},          // invalid UTF-8 in a string
        {"\"\xED\xA0\x80\"", false, false},  // encoded surrogate
        {R"("\ud800")", false, false},       // lone surrogate escape
        {R"("\ud83d\udc31")", true, true},   // a proper pair
        {"[1e999]", false, false},           // overflows to infinity
        {"/* c */ 1", false, false},
        {"NaN", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_json(c.text).has_value(), c.lenient_ok) << c.text;
        auto strict = parse_json_strict(c.text);
        EXPECT_EQ(strict.has_value(), c.strict_ok) << c.text;
        if (!strict) {
            EXPECT_FALSE(strict.error().empty()) << c.text;
        }
    }
}

TEST(JsonParse, LenientKeepsLastDuplicateStrictNamesIt) {
    auto lenient = parse_json(R"({"a":1,"a":2})");
    ASSERT_TRUE(lenient);
    EXPECT_EQ((*lenient)["a"], 2);
    auto strict = parse_json_strict(R"({"x":{"dup":1,"dup":2}})");
    ASSERT_FALSE(strict);
    EXPECT_NE(strict.error().find("dup"), std::string::npos) << strict.error();
}

TEST(JsonParse, StrictKeepsDeclaredOrderAndValues) {
    auto v = parse_json_strict(R"({"z":1,"a":{"y":2.0,"b":"t"},"m":[3,4]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_compact(*v), R"({"z":1,"a":{"y":2.0,"b":"t"},"m":[3,4]})");
    EXPECT_TRUE((*v)["a"]["y"].is_number_float());
}

TEST(JsonParse, DeepNestingIsRefusedNotCrashed) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    EXPECT_FALSE(parse_json(deep));
    EXPECT_FALSE(parse_json_strict(deep));
    std::string fine(100, '[');
    fine += std::string(100, ']');
    EXPECT_TRUE(parse_json(fine));
}

TEST(JsonParse, ErrorsNeverEchoTheInput) {
    for (std::string_view text :
         {R"({"token":"SECRET-SENTINEL" x})", R"({"token":SECRET-SENTINEL})",
          "{\"token\":\"SECRET-SENTINEL\xFF\"}"}) {
        auto strict = parse_json_strict(text);
        ASSERT_FALSE(strict);
        EXPECT_EQ(strict.error().find("SECRET"), std::string::npos) << strict.error();
        auto lenient = parse_json(text);
        ASSERT_FALSE(lenient);
        EXPECT_EQ(lenient.error().find("SECRET"), std::string::npos) << lenient.error();
    }
}

TEST(JsonParse, RoundTripOfWrittenText) {
    OrderedJson v = {{"name", "宠物 🐱"}, {"n", 1.0}, {"list", {1, "two", nullptr, false}}};
    auto back = parse_json_strict(to_pretty(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
}

}  // namespace
}  // namespace nimbalo
