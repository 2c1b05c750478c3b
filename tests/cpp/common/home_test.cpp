#include "common/home.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

using testing::ScopedEnv;

TEST(HomeDir, HomeThenUserProfileEmptyCountsAsUnset) {
    struct Case {
        const char* home;
        const char* profile;
        std::optional<std::string> expected;
    } cases[] = {
        {"/home/a", "/profile/b", "/home/a"}, {nullptr, "/profile/b", "/profile/b"},
        {"", "/profile/b", "/profile/b"},     {"", "", std::nullopt},
        {nullptr, nullptr, std::nullopt},     {"/home/a", nullptr, "/home/a"},
    };
    for (const Case& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", c.profile);
        auto got = home_dir();
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << (c.home ? c.home : "(unset)");
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->string(), *c.expected);
        }
    }
}

TEST(ConfigHome, AbsoluteXdgConfigHomeElseDotConfig) {
    const std::pair<const char*, std::string> cases[] = {
        {"/xdg/conf", "/xdg/conf"},
        {nullptr, "/home/a/.config"},
        {"", "/home/a/.config"},
        {"relative/conf", "/home/a/.config"},
    };
    for (const auto& [xdg, expected] : cases) {
        ScopedEnv env("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(config_home("/home/a").string(), expected) << (xdg ? xdg : "(unset)");
    }
}

}  // namespace
}  // namespace nimbalo
