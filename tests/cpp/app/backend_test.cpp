#include "app/backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/headless/backend.hpp"

namespace nimbalo::app {
namespace {

// A stand-in for the desktop backend: a headless one that can be told apart.
class MarkedBackend : public shell::headless::HeadlessBackend {};

std::unique_ptr<shell::Backend> desktop() {
    return std::make_unique<MarkedBackend>();
}
std::unique_ptr<shell::Backend> no_x_server() {
    return nullptr;
}

TEST(BackendChoice, DesktopOnlyWithADisplayAndAWorkingDesktopBackend) {
    const std::string no_display =
        "[nimbalo] no display (DISPLAY is not set): running without windows\n";
    struct Case {
        const char* display;  // nullptr: unset
        BackendFactory factory;
        bool expect_desktop;
        std::string notice;  // what the choice itself prints
    };
    const Case cases[] = {
        {nullptr, desktop, false, no_display}, {"", desktop, false, no_display},
        {":0", desktop, true, ""},             {":0", no_x_server, false, ""},
        {":0", nullptr, false, ""},            {nullptr, nullptr, false, ""},
    };
    for (const auto& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        set_desktop_backend(c.factory);
        testing::internal::CaptureStderr();
        auto backend = make_backend();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notice)
            << (c.display ? c.display : "(unset)");
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(dynamic_cast<MarkedBackend*>(backend.get()) != nullptr, c.expect_desktop)
            << (c.display ? c.display : "(unset)");
        EXPECT_NE(dynamic_cast<shell::headless::HeadlessBackend*>(backend.get()), nullptr);
    }
    set_desktop_backend(nullptr);
}

// A display-less run emits events and changes its tray for hours with nobody to read the
// records: it keeps a few, whatever the number or size of the events.
TEST(BackendChoice, DisplaylessRunKeepsFewEventRecords) {
    unsetenv("DISPLAY");
    set_desktop_backend(nullptr);
    auto backend = make_backend();
    auto* headless = dynamic_cast<shell::headless::HeadlessBackend*>(backend.get());
    ASSERT_NE(headless, nullptr);
    const shell::Json big = {{"detail", std::string(4096, 'x')}};
    for (int i = 0; i < 2000; ++i) {
        headless->emit("", "ai-status", big);
        headless->set_menu_item_text("ai:claude", "Claude Code · " + std::to_string(i));
    }
    auto events = headless->events();
    EXPECT_GE(events.size(), 1u);
    EXPECT_LE(events.size(), 16u);
    EXPECT_EQ(events.back().payload, big);
    auto changes = headless->tray().changes;
    EXPECT_LE(changes.size(), 16u);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().text, "Claude Code · 1999");
}

}  // namespace
}  // namespace nimbalo::app
