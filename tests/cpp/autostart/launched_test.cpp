#include "autostart/launched.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nimbalo::autostart {
namespace {

using namespace std::string_literals;

TEST(LaunchedByAutostart, OnlyAnExactArgumentCounts) {
    struct Row {
        std::string cmdline;
        bool expected;
    };
    const Row rows[] = {
        {"/opt/nimbalo\0--autostart\0"s, true},
        {"/opt/nimbalo\0--mcp\0--autostart\0"s, true},
        {"--autostart\0"s, true},  // the program path counts too
        {"/opt/nimbalo\0--autostart"s, true},
        {"/opt/nimbalo\0"s, false},
        {"/opt/nimbalo\0--autostart=1\0"s, false},
        {"/opt/nimbalo\0--AutoStart\0"s, false},
        {"/opt/nimbalo\0 --autostart\0"s, false},
        {"/opt/nimbalo --autostart\0"s, false},
        {""s, false},
    };
    for (const Row& r : rows) EXPECT_EQ(cmdline_has_autostart(r.cmdline), r.expected) << r.cmdline;
    EXPECT_FALSE(launched_by_autostart());  // this test program was started without it
}

}  // namespace
}  // namespace nimbalo::autostart
