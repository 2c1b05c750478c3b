#include <gtest/gtest.h>

#include "cursor_theme/linux/x11_registry.hpp"

namespace nimbalo::cursor_theme {
namespace {

// An XSETTINGS property holding an integer, a colour and the cursor theme, in either byte order.
std::string property(bool big, const std::string& theme) {
    std::string out;
    auto u8 = [&](unsigned v) { out.push_back(char(v)); };
    auto u16 = [&](unsigned v) {
        if (big) {
            u8(v >> 8);
            u8(v & 0xff);
        } else {
            u8(v & 0xff);
            u8(v >> 8);
        }
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8((v >> (big ? 24 - 8 * i : 8 * i)) & 0xff);
    };
    auto text = [&](const std::string& s) {
        out += s;
        while (out.size() % 4) u8(0);
    };
    u8(big ? 1 : 0);
    u8(0);
    u8(0);
    u8(0);
    u32(7);  // serial
    u32(3);  // settings
    u8(0);
    u8(0);
    u16(19);
    text("Gtk/CursorThemeSize");
    u32(0);
    u32(24);
    u8(2);
    u8(0);
    u16(9);
    text("Net/Color");
    u32(0);
    u16(1);
    u16(2);
    u16(3);
    u16(4);
    u8(1);
    u8(0);
    u16(19);
    text("Gtk/CursorThemeName");
    u32(0);
    u32(std::uint32_t(theme.size()));
    text(theme);
    return out;
}

TEST(XSettings, CursorThemeNameInBothByteOrders) {
    for (bool big : {false, true}) {
        const std::string data = property(big, "Bibata-Modern");
        EXPECT_EQ(xsettings_string(data, "Gtk/CursorThemeName"), "Bibata-Modern") << big;
        EXPECT_EQ(xsettings_string(data, "Gtk/Missing"), std::nullopt);
        // Cut anywhere, the reading stops without reading past the end.
        for (std::size_t n = 0; n < data.size() - 4; ++n) {
            auto cut = xsettings_string(data.substr(0, n), "Gtk/CursorThemeName");
            EXPECT_FALSE(cut) << n;
        }
    }
}

}  // namespace
}  // namespace nimbalo::cursor_theme
