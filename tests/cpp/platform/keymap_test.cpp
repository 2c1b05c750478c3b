#include "platform/keymap.hpp"

#include <gtest/gtest.h>

#include <set>

namespace nimbalo {
namespace {

TEST(KeyLabels, SixtyFiveCodesHaveLabels) {
    int labelled = 0;
    for (int code = 0; code < 0x10000; ++code)
        if (key_label(static_cast<std::uint16_t>(code))) ++labelled;
    EXPECT_EQ(labelled, 65);
    struct Row {
        std::uint16_t code;
        const char* label;
    };
    for (Row r : {Row{0, "a"}, Row{42, "\\"}, Row{50, "`"}, Row{54, "cmd"}, Row{55, "cmd"},
                  Row{60, "shift"}, Row{123, "←"}, Row{126, "↑"}})
        EXPECT_EQ(key_label(r.code), r.label) << r.code;
    for (std::uint16_t code : {10, 52, 63, 122, 127, 0xFFFF}) EXPECT_FALSE(key_label(code)) << code;
}

TEST(KeyLabels, X11KeycodesMapByPhysicalPosition) {
    struct Row {
        unsigned x;
        const char* label;
    };
    // xdotool: "a" is keycode 38, "k" 45; evdev + 8 elsewhere.
    for (Row r :
         {Row{38, "a"}, Row{45, "k"}, Row{36, "ret"}, Row{65, "space"}, Row{22, "del"},
          Row{9, "esc"}, Row{50, "shift"}, Row{62, "shift"}, Row{37, "ctrl"}, Row{133, "cmd"},
          Row{111, "↑"}, Row{116, "↓"}, Row{113, "←"}, Row{114, "→"}, Row{49, "`"}, Row{51, "\\"}})
        EXPECT_EQ(key_label(key_code_from_x11(r.x)), r.label) << r.x;
    // keypad enter, F1, keycodes below 8 have no label
    for (unsigned x : {104u, 67u, 0u, 7u, 255u}) EXPECT_FALSE(key_label(key_code_from_x11(x))) << x;
    // every labelled code is reachable from exactly the keys listed
    std::set<std::uint16_t> reached;
    for (unsigned x = 8; x < 256; ++x)
        if (key_label(key_code_from_x11(x))) reached.insert(key_code_from_x11(x));
    EXPECT_EQ(reached.size(), 65u);
}

}  // namespace
}  // namespace nimbalo
