#include "shell/accelerator.hpp"

#include <gtest/gtest.h>

namespace nimbalo::shell {
namespace {

TEST(Accelerator, ParsesShortcutTexts) {
    struct Case {
        const char* text;
        unsigned modifiers;
        const char* key;
    };
    const Case cases[] = {
        {"CommandOrControl+Shift+Q", kModCtrl | kModShift, "q"},
        {"CommandOrControl+Shift+H", kModCtrl | kModShift, "h"},
        {"CmdOrCtrl+Shift+H", kModCtrl | kModShift, "h"},
        {"ctrl + alt + F5", kModCtrl | kModAlt, "F5"},
        {"Super+Space", kModSuper, "space"},
        {"Shift+PageDown", kModShift, "Page_Down"},
        {"Q+Ctrl", kModCtrl, "q"},  // order does not matter
        {"Ctrl+Plus", kModCtrl, "plus"},
        {"7", 0, "7"},
    };
    for (const auto& c : cases) {
        auto acc = parse_accelerator(c.text);
        ASSERT_TRUE(acc.has_value()) << c.text << ": " << acc.error();
        EXPECT_EQ(acc->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(acc->key, c.key) << c.text;
    }
}

TEST(Accelerator, RejectsMalformedTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "invalid shortcut \"\": empty part"},
        {"Ctrl+Shift", "invalid shortcut \"Ctrl+Shift\": no key"},
        {"Ctrl++", "invalid shortcut \"Ctrl++\": empty part"},
        {"Ctrl+Q+W", "invalid shortcut \"Ctrl+Q+W\": more than one key"},
        {"Ctrl+Hyper", "invalid shortcut \"Ctrl+Hyper\": unknown key \"Hyper\""},
        {"Ctrl+F25", "invalid shortcut \"Ctrl+F25\": unknown key \"F25\""},
        {"Ctrl+QQ", "invalid shortcut \"Ctrl+QQ\": unknown key \"QQ\""},
    };
    for (const auto& c : cases) {
        auto acc = parse_accelerator(c.text);
        ASSERT_FALSE(acc.has_value()) << c.text;
        EXPECT_EQ(acc.error(), c.error);
    }
}

TEST(Accelerator, LockCombinationsCoverEverySubsetOnce) {
    // The usual X mapping: Caps Lock = LockMask (2), Num Lock = Mod2 (16), Scroll Lock = Mod5
    // (128).
    EXPECT_EQ(lock_modifier_combinations(2, 16, 128),
              (std::vector<unsigned>{0, 2, 16, 18, 128, 130, 144, 146}));
    // Scroll Lock unmapped: only four grabs, no duplicates.
    EXPECT_EQ(lock_modifier_combinations(2, 16, 0), (std::vector<unsigned>{0, 2, 16, 18}));
    // Num Lock and Scroll Lock on the same modifier.
    EXPECT_EQ(lock_modifier_combinations(2, 16, 16), (std::vector<unsigned>{0, 2, 16, 18}));
    EXPECT_EQ(lock_modifier_combinations(0, 0, 0), (std::vector<unsigned>{0}));
}

}  // namespace
}  // namespace nimbalo::shell
