#include "app/backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
    struct Case {
        const char* display;  // nullptr: unset
        BackendFactory factory;
        bool expect_desktop;
    };
    const Case cases[] = {
        {nullptr, desktop, false},  {"", desktop, false},   {":0", desktop, true},
        {":0", no_x_server, false}, {":0", nullptr, false},
    };
    for (const auto& c : cases) {
        if (c.display)
            setenv("DISPLAY", c.display, 1);
        else
            unsetenv("DISPLAY");
        set_desktop_backend(c.factory);
        auto backend = make_backend();
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(dynamic_cast<MarkedBackend*>(backend.get()) != nullptr, c.expect_desktop)
            << (c.display ? c.display : "(unset)");
        EXPECT_NE(dynamic_cast<shell::headless::HeadlessBackend*>(backend.get()), nullptr);
    }
    set_desktop_backend(nullptr);
}

}  // namespace
}  // namespace nimbalo::app
