#include "cursor_theme/commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/tray.hpp"
#include "cursor_theme/fake/fake_registry.hpp"
#include "cursor_theme/names.hpp"
#include "cursor_theme/png_fixture.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::cursor_theme {
namespace {

using shell::Json;

// Waits for a condition with a generous limit (a loaded machine is slow, never wrong).
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

struct App {
    testing::TempDir dir;
    std::shared_ptr<FakeCursorWorld> world = std::make_shared<FakeCursorWorld>();
    testing::RunningApp running;

    explicit App(bool with_registry = true) {
        for (auto name : backup_cursor_names())
            world->user[std::string(name)] = {CursorFrame{24, 1, 1, 0, 0, 0, {0xff000001u}}};
        world->screen = world->user;
        CursorThemeLinks links;
        links.data_dir = dir / "data";
        if (with_registry)
            links.open_registry =
                [w = world]() -> std::expected<std::unique_ptr<CursorRegistry>, std::string> {
                return std::make_unique<FakeCursorRegistry>(w);
            };
        auto& app = running.app();
        links.emit = [&app](const CursorStatus& s) {
            app.emit(kCursorThemeChanged, Json::parse(cursor_status_to_json(s)));
        };
        links.now_seconds = [] { return std::uint64_t{1760000000}; };
        app.manage(std::make_shared<CursorThemeService>(std::move(links)));
        register_cursor_commands(app);
        running.start();
    }
    std::size_t changed_events() {
        std::size_t n = 0;
        for (const auto& e : running.backend().events()) n += e.event == kCursorThemeChanged;
        return n;
    }
};

Json payload() {
    const std::string strip = testing::base64(testing::rgba_strip(64, {0xff0000ffu}));
    return Json{{"packId", "capybara"},
                {"packName", "水豚噜噜"},
                {"sizeId", "md"},
                {"sizePx", 64},
                {"bitmapPx", nullptr},
                {"frameCount", 1},
                {"frameDurationMs", 135},
                {"states", Json::array({Json{{"id", "normal"},
                                             {"winKey", "Arrow"},
                                             {"hotX", 1},
                                             {"hotY", 1},
                                             {"strip1xPng", strip}}})}};
}

TEST(CursorCommands, StatusApplyAndRestoreAsPagesCallThem) {
    App a;
    auto status = a.running.invoke("get_cursor_theme_status");
    ASSERT_TRUE(status.reply);
    EXPECT_EQ(*status.reply, Json::parse(R"({"active":false,"packId":null,"packName":null,)"
                                         R"("sizeId":null,"sizePx":null,"appliedAt":null,)"
                                         R"("platform":"linux","supported":true})"));

    auto applied = a.running.invoke("apply_cursor_pack", Json{{"payload", payload()}});
    ASSERT_TRUE(applied.reply) << applied.reply.error();
    EXPECT_EQ((*applied.reply)["active"], true);
    EXPECT_EQ((*applied.reply)["packName"], "水豚噜噜");
    EXPECT_EQ(*a.running.invoke("get_cursor_theme_status").reply, *applied.reply);

    auto restored = a.running.invoke("restore_system_cursors");
    ASSERT_TRUE(restored.reply);
    EXPECT_EQ((*restored.reply)["active"], false);
    // the events reach the pages through the main loop
    for (int i = 0; i < 1000 && a.changed_events() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(a.changed_events(), 2u);
}

TEST(CursorCommands, ArgumentFailuresApplyNothing) {
    App a;
    struct Row {
        Json args;
        std::string text;
    };
    Json bad = payload();
    bad["sizePx"] = -1;
    const Row rows[] = {
        {Json::object(),
         "invalid args `payload` for command `apply_cursor_pack`: command apply_cursor_pack "
         "missing required key payload"},
        {Json{{"payload", bad}},
         "invalid args `payload` for command `apply_cursor_pack`: invalid type: integer `-1`, "
         "expected u32"},
    };
    for (const Row& r : rows) {
        auto result = a.running.invoke("apply_cursor_pack", r.args);
        ASSERT_FALSE(result.reply);
        EXPECT_EQ(result.reply.error(), r.text);
    }
    EXPECT_TRUE(a.world->backups.empty());
    EXPECT_EQ(a.changed_events(), 0u);
}

TEST(CursorCommands, TrayEntryOpensOneStudioWindow) {
    App a;
    app::TrayActions actions;
    actions.open_cursor_studio = spawn_cursor_studio;
    a.running.on_main(
        [&] { app::on_tray_menu_event(a.running.app(), actions, "action:cursor-studio"); });
    ASSERT_TRUE(eventually([&] { return a.running.backend().has_window(kStudioLabel); }));
    auto window = a.running.backend().window(kStudioLabel);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->def.url, "cursor-studio.html");
    EXPECT_EQ(window->def.title, "Nimbalo · 鼠标指针美化");
    EXPECT_EQ(window->def.width, 940);
    EXPECT_EQ(window->def.height, 720);
    ASSERT_TRUE(window->def.min_size);
    EXPECT_EQ(window->def.min_size->width, 760);
    EXPECT_EQ(window->def.min_size->height, 580);
    EXPECT_TRUE(window->visible);

    // A second opening brings the same window back instead of building another.
    a.running.on_main([&] { a.running.backend().hide_window(kStudioLabel); });
    auto opened = a.running.invoke("open_cursor_studio");
    ASSERT_TRUE(opened.reply);
    EXPECT_EQ(*opened.reply, nullptr);
    auto again = a.running.backend().window(kStudioLabel);
    EXPECT_TRUE(again->visible);
    EXPECT_GT(again->focus_requests, window->focus_requests);
    EXPECT_GT(again->unminimize_requests, 0);
    std::size_t studios = 0;
    for (const auto& label : a.running.backend().window_labels()) studios += label == kStudioLabel;
    EXPECT_EQ(studios, 1u);
}

TEST(CursorCommands, TrayRestoreRunsInTheBackgroundAndTellsThePages) {
    App a;
    app::TrayActions actions;
    actions.restore_cursors = spawn_cursor_restore;
    a.running.on_main(
        [&] { app::on_tray_menu_event(a.running.app(), actions, "action:cursor-restore"); });
    ASSERT_TRUE(eventually([&] { return a.changed_events() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(a.dir / "data" / kCursorStateFile));
}

}  // namespace
}  // namespace nimbalo::cursor_theme
