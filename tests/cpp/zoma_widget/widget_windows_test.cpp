// The desktop widget windows and their commands on the headless backend, with a temporary home.
#include "zoma_widget/widget_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai_quota/store.hpp"
#include "app/tray.hpp"
#include "common/fs.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"
#include "zoma_widget/widget_prefs.hpp"

namespace nimbalo::zoma_widget {
namespace {

using shell::Json;
using testing::RunningApp;
using testing::ScopedEnv;
using testing::TempDir;

struct WidgetApp {
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", nullptr};
    RunningApp running;

    WidgetApp() {
        register_widget_commands(running.app());
        // the pet's window in the bottom-right corner, clear of both widgets' corners
        shell::WindowDef main;
        main.label = "main";
        main.width = 364;
        main.height = 454;
        main.position = shell::LogicalPosition{1556, 626};
        running.start({main});
    }
    shell::headless::HeadlessBackend& backend() { return running.backend(); }
    Json ok(const std::string& name, Json args = Json::object()) {
        auto r = running.invoke(name, std::move(args));
        EXPECT_TRUE(r.reply.has_value()) << name << ": " << r.reply.error().dump();
        return r.reply.value_or(Json());
    }
    std::string failure(const std::string& name, Json args) {
        auto r = running.invoke(name, std::move(args));
        EXPECT_FALSE(r.reply.has_value()) << name;
        return r.reply ? "" : r.reply.error().get<std::string>();
    }
    ai_quota::WidgetPrefs quota_prefs() {
        auto lock = ai_quota::lock_quota_store(home.path());
        return ai_quota::load_quota_store(home.path())->widget;
    }
    bool zoma_file() { return std::filesystem::exists(zoma_widget_prefs_path(home.path())); }
};

// Default headless monitor: 1920 x 1080 with a 25-point panel at the top.
constexpr double kWorkTop = 25, kWorkHeight = 1055;

TEST(WidgetWindows, DailyUsageWidgetOpensPinnedBottomLeftWithoutWritingPrefs) {
    WidgetApp a;
    EXPECT_EQ(a.ok("open_zoma_widget", {{"alwaysOnTop", nullptr}}), nullptr);
    auto w = a.backend().window("zoma-widget");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->def.url, "zoma-widget.html");
    EXPECT_EQ(w->def.title, "Nimbalo · 今日战况桌面小组件");
    EXPECT_FALSE(w->def.decorations);
    EXPECT_TRUE(w->def.transparent);
    EXPECT_FALSE(w->def.resizable);
    EXPECT_FALSE(w->def.shadow);
    EXPECT_DOUBLE_EQ(w->size.width, 412);
    EXPECT_DOUBLE_EQ(w->size.height, 324);
    EXPECT_DOUBLE_EQ(w->position.x, 16);
    EXPECT_DOUBLE_EQ(w->position.y, kWorkTop + kWorkHeight - 324 - 24);
    EXPECT_TRUE(w->always_on_bottom);
    EXPECT_FALSE(w->always_on_top);
    EXPECT_FALSE(w->focused) << "a widget pinned to the desktop takes no focus";
    EXPECT_FALSE(a.zoma_file()) << "no on-top value and no corner: nothing to store";

    // opening again re-shows the one window and hands the page its record
    a.backend().clear_events();
    a.ok("open_zoma_widget", {{"alwaysOnTop", true}});
    w = a.backend().window("zoma-widget");
    EXPECT_TRUE(w->always_on_top);
    EXPECT_FALSE(w->always_on_bottom);
    EXPECT_TRUE(w->focused);
    auto events = a.backend().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "zoma-widget");
    EXPECT_EQ(events[0].event, "zoma-widget-prefs");
    EXPECT_EQ(events[0].payload["always_on_top"], true);
    EXPECT_TRUE(load_zoma_widget_prefs(a.home.path()).always_on_top);
}

TEST(WidgetWindows, QuotaWidgetModesAndReopening) {
    WidgetApp a;
    a.ok("open_quota_widget", {{"mode", "desktop"}});
    auto w = a.backend().window("quota-widget");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->def.url, "quota-widget.html?mode=desktop");
    EXPECT_DOUBLE_EQ(w->size.height, 544);
    EXPECT_DOUBLE_EQ(w->position.x, 1920 - 420 - 2);
    EXPECT_DOUBLE_EQ(w->position.y, kWorkTop + 2);
    EXPECT_TRUE(w->always_on_bottom);
    EXPECT_FALSE(w->focused);
    EXPECT_FALSE(a.quota_prefs().always_on_top) << "desktop mode stores the pinned layer";

    a.backend().clear_events();
    a.ok("open_quota_widget", {{"mode", nullptr}});
    auto events = a.backend().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "quota-widget-mode");
    EXPECT_EQ(events[0].payload, "card");
    EXPECT_TRUE(a.backend().window("quota-widget")->focused);

    // a mode is a query value of the widget's own page, whatever it holds
    a.ok("close_all_desktop_widgets");
    a.ok("open_quota_widget", {{"mode", "add&x=1#frag"}});
    EXPECT_EQ(a.backend().window("quota-widget")->def.url,
              "quota-widget.html?mode=add%26x%3D1%23frag");
    EXPECT_NE(a.failure("open_quota_widget", {{"mode", 3}}), "");
}

TEST(WidgetWindows, OpenBothPinsBothToTheirCornersAndCloseAllClosesThem) {
    WidgetApp a;
    a.ok("open_both_desktop_widgets");
    auto q = a.backend().window("quota-widget");
    auto z = a.backend().window("zoma-widget");
    ASSERT_TRUE(q && z);
    EXPECT_TRUE(q->always_on_bottom && z->always_on_bottom);
    EXPECT_DOUBLE_EQ(q->position.x, 1920 - 420 - 2);
    EXPECT_DOUBLE_EQ(z->position.x, 16);
    auto qp = a.quota_prefs();
    auto zp = load_zoma_widget_prefs(a.home.path());
    EXPECT_FALSE(qp.always_on_top);
    EXPECT_FALSE(zp.always_on_top);
    EXPECT_EQ(qp.x, 1920 - 420 - 2);
    EXPECT_EQ(qp.y, kWorkTop + 2);
    EXPECT_EQ(zp.x, 16);
    EXPECT_EQ(zp.y, kWorkTop + kWorkHeight - 324 - 24);

    EXPECT_EQ(a.ok("close_all_desktop_widgets"), nullptr);
    EXPECT_FALSE(a.backend().has_window("quota-widget"));
    EXPECT_FALSE(a.backend().has_window("zoma-widget"));
    EXPECT_TRUE(a.backend().has_window("main"));
}

TEST(WidgetWindows, StoredPositionOffEveryScreenIsNotReused) {
    WidgetApp a;
    auto p = default_zoma_widget_prefs();
    p.x = 4000;  // where a detached monitor used to be
    p.y = 300;
    ASSERT_TRUE(save_zoma_widget_prefs(a.home.path(), p));
    a.ok("open_zoma_widget", {{"alwaysOnTop", nullptr}});
    auto w = a.backend().window("zoma-widget");
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->position.x, 16);
    EXPECT_DOUBLE_EQ(w->position.y, kWorkTop + kWorkHeight - 324 - 24);

    a.ok("close_all_desktop_widgets");
    p.x = 300;  // on screen: reopens exactly there
    ASSERT_TRUE(save_zoma_widget_prefs(a.home.path(), p));
    a.ok("open_zoma_widget", {{"alwaysOnTop", nullptr}});
    EXPECT_DOUBLE_EQ(a.backend().window("zoma-widget")->position.x, 300);
    EXPECT_DOUBLE_EQ(a.backend().window("zoma-widget")->position.y, 300);
}

TEST(WidgetWindows, OptionCommandsReadStrictlyAndChangeNothingOnABadArgument) {
    WidgetApp a;
    a.ok("open_zoma_widget", {{"alwaysOnTop", false}});
    const std::string before = *read_file(zoma_widget_prefs_path(a.home.path()));
    const std::string quota_before = *read_file(ai_quota::quota_store_path(a.home.path()));
    struct Row {
        const char* command;
        Json args;
        const char* key;
    };
    const Row bad[] = {
        {"set_zoma_widget_options", {{"opacity", 256}}, "opacity"},
        {"set_zoma_widget_options", {{"opacity", 1.5}}, "opacity"},
        {"set_zoma_widget_options", {{"opacity", -1}}, "opacity"},
        {"set_zoma_widget_options", {{"pos", {100}}}, "pos"},
        {"set_zoma_widget_options", {{"pos", {1, 2, 3}}}, "pos"},
        {"set_zoma_widget_options", {{"pos", {"1", 2}}}, "pos"},
        {"set_zoma_widget_options", {{"compact", "yes"}}, "compact"},
        // the first bad key in reading order is the one reported
        {"set_zoma_widget_options", {{"pos", {1}}, {"theme", 3}}, "theme"},
        {"set_quota_widget_options", {{"opacity", 300}}, "opacity"},
        {"set_quota_widget_options", {{"theme", 3}, {"pos", {1}}}, "pos"},
    };
    for (const Row& r : bad) {
        std::string error = a.failure(r.command, r.args);
        EXPECT_NE(error.find(std::string("`") + r.key + "`"), std::string::npos)
            << r.args.dump() << " -> " << error;
        EXPECT_NE(error.find(r.command), std::string::npos) << error;
    }
    EXPECT_EQ(*read_file(zoma_widget_prefs_path(a.home.path())), before);
    EXPECT_EQ(*read_file(ai_quota::quota_store_path(a.home.path())), quota_before);

    // stored values are normalized; pos is stored and the window left where it is
    Json reply =
        a.ok("set_zoma_widget_options",
             {{"theme", "FROST"}, {"opacity", 0}, {"pos", {100, 200}}, {"autoOpen", true}});
    EXPECT_EQ(reply, Json::parse(R"({"always_on_top":false,"auto_open":true,"compact":false,
        "opacity":92,"theme":"light","x":100.0,"y":200.0})"));
    EXPECT_DOUBLE_EQ(a.backend().window("zoma-widget")->position.x, 16);
    EXPECT_EQ(a.ok("get_zoma_widget_prefs"), reply);

    // compact with a snap places for the compact size and moves the open window
    reply = a.ok("set_zoma_widget_options", {{"compact", true}, {"snap", "bottom-right"}});
    auto w = a.backend().window("zoma-widget");
    EXPECT_DOUBLE_EQ(w->size.width, 254);
    EXPECT_DOUBLE_EQ(w->position.x, 1920 - 254 - 12);
    EXPECT_DOUBLE_EQ(w->position.y, kWorkTop + kWorkHeight - 272 - 18);
    EXPECT_EQ(reply["x"], 1920 - 254 - 12);

    // the quota widget's options go to the quota store
    reply = a.ok("set_quota_widget_options", {{"alwaysOnTop", false}, {"theme", "obsidian"}});
    EXPECT_EQ(reply["theme"], "dark");
    EXPECT_EQ(a.quota_prefs().theme, "dark");
    EXPECT_FALSE(a.quota_prefs().always_on_top);
}

TEST(WidgetWindows, WithoutAHomeOptionsFailAndOpeningUsesTheDefaults) {
    WidgetApp a;
    ScopedEnv no_home("HOME", nullptr);
    ScopedEnv no_profile("USERPROFILE", nullptr);
    EXPECT_EQ(a.failure("set_zoma_widget_options", {{"compact", true}}), "无法定位用户主目录");
    EXPECT_EQ(a.failure("set_quota_widget_options", {{"compact", true}}), "无法定位用户主目录");
    EXPECT_EQ(a.ok("get_zoma_widget_prefs")["opacity"], 92);
    a.ok("open_quota_widget", Json::object());
    EXPECT_TRUE(a.backend().window("quota-widget")->always_on_top);
}

TEST(WidgetWindows, TrayEntriesOpenTheWidgets) {
    WidgetApp a;
    app::TrayActions actions;
    actions.open_quota_widget = [](shell::App& app, const std::string& mode) {
        spawn_quota_widget_task(app, mode, true);
    };
    actions.open_zoma_widget = [](shell::App& app) { spawn_zoma_widget_task(app, true); };
    actions.open_both_widgets = spawn_both_widgets_task;
    actions.close_widgets = close_desktop_widget_windows;
    auto press = [&](const char* id) {
        a.running.on_main([&] { app::on_tray_menu_event(a.running.app(), actions, id); });
    };
    auto wait_for = [&](auto condition) {
        for (int i = 0; i < 1000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    press("action:quota-widget");
    ASSERT_TRUE(wait_for([&] { return a.backend().has_window("quota-widget"); }));
    EXPECT_EQ(a.backend().window("quota-widget")->def.url, "quota-widget.html?mode=card");
    press("action:zoma-widget-desktop");
    ASSERT_TRUE(wait_for([&] { return a.backend().has_window("zoma-widget"); }));
    press("action:close-desktop-widgets");
    EXPECT_FALSE(a.backend().has_window("quota-widget"));
    EXPECT_FALSE(a.backend().has_window("zoma-widget"));
    press("action:both-widgets-desktop");
    ASSERT_TRUE(wait_for([&] {
        return a.backend().has_window("quota-widget") && a.backend().has_window("zoma-widget");
    }));
    EXPECT_EQ(a.backend().window("quota-widget")->def.url, "quota-widget.html?mode=desktop");
}

TEST(WidgetWindows, StartUpOpensTheWidgetsSetToAutoOpen) {
    struct Row {
        bool quota, zoma;
    };
    for (const Row r : {Row{false, true}, Row{true, false}, Row{true, true}}) {
        WidgetApp a;
        if (r.zoma) {
            auto p = default_zoma_widget_prefs();
            p.auto_open = true;
            ASSERT_TRUE(save_zoma_widget_prefs(a.home.path(), p));
        }
        if (r.quota) a.ok("set_quota_widget_options", {{"autoOpen", true}});
        EXPECT_EQ(quota_widget_auto_open(), r.quota);
        EXPECT_EQ(zoma_widget_auto_open(), r.zoma);
        spawn_auto_open_widgets(a.running.app(), false);             // a silent start
        const char* last = r.zoma ? "zoma-widget" : "quota-widget";  // opened in this order
        for (int i = 0; i < 1000 && !a.backend().has_window(last); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(a.backend().has_window("zoma-widget"), r.zoma);
        EXPECT_EQ(a.backend().has_window("quota-widget"), r.quota);
        if (r.quota) {
            auto w = a.backend().window("quota-widget");
            EXPECT_EQ(w->def.url, "quota-widget.html?mode=card");
            EXPECT_FALSE(w->focused) << "a silent start takes no focus";
        }
    }
}

}  // namespace
}  // namespace nimbalo::zoma_widget
