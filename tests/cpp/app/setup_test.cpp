#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/tray.hpp"
#include "shell/autostart_plugin.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::app {
namespace {

TEST(Setup, PlacesTheMainWindowBuildsTheTrayAndRegistersShortcuts) {
    auto context = config::build_app_context();
    ASSERT_TRUE(context) << context.error();
    testing::TempDir home;
    testing::ScopedEnv home_env("HOME", home.path().c_str());
    testing::ScopedEnv port_env("NIMBALO_PORT", "27611");
    testing::RunningApp running;
    auto bridge = std::make_shared<bridge::BridgeState>();
    running.app().manage(bridge);
    running.backend().refuse_shortcut("CommandOrControl+Shift+H", "already taken");
    running.start({context->main_window});
    ::testing::internal::CaptureStderr();
    std::expected<void, std::string> result;
    running.on_main([&] { result = setup_app(running.app(), *context, bridge); });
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
    EXPECT_TRUE(log.starts_with("boss shortcut register failed: already taken\n")) << log;
    // the bridge started and wrote its endpoint file
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config/nimbalo/bridge/mcp.json"));
    auto tray = running.backend().tray();
    ASSERT_TRUE(tray.tray);
    EXPECT_EQ(tray.tray->menu[0].text, "Nimbalo v" + context->identity.version_text);
    EXPECT_NE(running.app().state<TrayUiState>(), nullptr);
}

TEST(Setup, TheLaunchAtLoginItemStartsCheckedWhenTheEntryIsOn) {
    auto context = config::build_app_context();
    ASSERT_TRUE(context) << context.error();
    testing::TempDir home;
    testing::ScopedEnv home_env("HOME", home.path().c_str());
    testing::ScopedEnv port_env("NIMBALO_PORT", "27612");
    auto entry = home.write(".config/autostart/dev.pixel.nimbalo.desktop",
                            "[Desktop Entry]\nType=Application\nExec=/opt/n --autostart\n");
    testing::RunningApp running;
    auto bridge = std::make_shared<bridge::BridgeState>();
    running.app().manage(bridge);
    running.app().manage(std::make_shared<shell::AutostartLauncher>(entry, "/opt/n", "Nimbalo"));
    running.start({context->main_window});
    ::testing::internal::CaptureStderr();
    running.on_main([&] { (void)setup_app(running.app(), *context, bridge); });
    (void)::testing::internal::GetCapturedStderr();

    auto tray = running.backend().tray();
    ASSERT_TRUE(tray.tray);
    auto item =
        std::ranges::find(tray.tray->menu, std::string("toggle:autostart"), &shell::MenuItem::id);
    ASSERT_NE(item, tray.tray->menu.end());
    EXPECT_TRUE(item->checked);
}

}  // namespace
}  // namespace nimbalo::app
