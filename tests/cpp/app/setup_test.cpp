#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "app/tray.hpp"
#include "support/running_app.hpp"

namespace nimbalo::app {
namespace {

TEST(Setup, PlacesTheMainWindowBuildsTheTrayAndRegistersShortcuts) {
    auto context = config::build_app_context();
    ASSERT_TRUE(context) << context.error();
    testing::RunningApp running;
    running.backend().refuse_shortcut("CommandOrControl+Shift+H", "already taken");
    running.start({context->main_window});
    ::testing::internal::CaptureStderr();
    std::expected<void, std::string> result;
    running.on_main([&] { result = setup_app(running.app(), *context); });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result);

    // one 1920 x 1080 monitor with a 25-pixel panel: scale 0.65 at the bottom right
    auto w = running.backend().window("main");
    EXPECT_EQ(w->size.width, 364);
    EXPECT_EQ(w->size.height, 454);
    EXPECT_EQ(w->position.x, 1532);
    EXPECT_EQ(w->position.y, 618);
    EXPECT_TRUE(w->ignore_cursor_events);

    EXPECT_EQ(running.backend().shortcuts(), std::vector<std::string>{"CommandOrControl+Shift+Q"});
    EXPECT_EQ(log, "boss shortcut register failed: already taken\n");
    auto tray = running.backend().tray();
    ASSERT_TRUE(tray.tray);
    EXPECT_EQ(tray.tray->menu[0].text, "Nimbalo v" + context->identity.version_text);
    EXPECT_NE(running.app().state<TrayUiState>(), nullptr);
}

}  // namespace
}  // namespace nimbalo::app
