#include "shell/window_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/running_app.hpp"

namespace nimbalo::shell {
namespace {

using testing::RunningApp;

WindowDef window(std::string label, double x, double y) {
    WindowDef def;
    def.label = std::move(label);
    def.url = "index.html";
    def.width = 300;
    def.height = 200;
    def.position = LogicalPosition{x, y};
    return def;
}

struct Fixture {
    RunningApp r;
    explicit Fixture(double scale = 1.0) {
        r.backend().set_monitors(
            {Monitor{"A", {0, 0}, {2560, 1440}, {0, 50}, {2560, 1390}, scale}});
        add_window_commands(r.app());
        add_event_commands(r.app());
        r.app().set_grant_check(
            [](std::string_view, std::string_view) -> std::expected<void, std::string> {
                return {};
            });
        r.start({window("main", 100, 40), window("pet-menu", 500, 300)});
    }
    Reply call(const std::string& cmd, Json args = Json::object(), std::string from = "main") {
        return r.invoke("plugin:window|" + cmd, std::move(args), false, std::move(from)).reply;
    }
};

TEST(WindowCommands, GettersAnswerInPhysicalPixelsOfTheNamedWindow) {
    Fixture f(2.0);
    struct Case {
        std::string cmd;
        Json args;
        Json expected;
    };
    std::vector<Case> cases = {
        {"scale_factor", {{"label", "main"}}, 2.0},
        {"outer_position", {{"label", "main"}}, {{"x", 200}, {"y", 80}}},
        {"outer_position", {{"label", "pet-menu"}}, {{"x", 1000}, {"y", 600}}},
        // Without a label the calling window is meant.
        {"outer_position", Json::object(), {{"x", 200}, {"y", 80}}},
        {"inner_size", {{"label", "main"}}, {{"width", 600}, {"height", 400}}},
        {"outer_size", {{"label", "main"}}, {{"width", 600}, {"height", 400}}},
        {"is_visible", {{"label", "main"}}, true},
        {"theme", {{"label", "main"}}, "light"},
        {"current_monitor",
         {{"label", "main"}},
         {{"name", "A"},
          {"position", {{"x", 0}, {"y", 0}}},
          {"size", {{"width", 2560}, {"height", 1440}}},
          {"workArea",
           {{"position", {{"x", 0}, {"y", 50}}}, {"size", {{"width", 2560}, {"height", 1390}}}}},
          {"scaleFactor", 2.0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(f.call(c.cmd, c.args), Reply(c.expected)) << c.cmd;
}

TEST(WindowCommands, PrimaryMonitorIsTheFirstWhateverWindowAsks) {
    Fixture f;
    const Monitor a{"A", {0, 0}, {1920, 1080}, {0, 25}, {1920, 1055}, 1.0};
    const Monitor b{"B", {1920, 0}, {2560, 1440}, {1920, 0}, {2560, 1400}, 2.0};
    f.r.backend().set_monitors({a, b});
    f.call("set_position", {{"label", "pet-menu"},
                            {"value", {{"type", "Logical"}, {"x", 2000}, {"y", 100}}}});
    ASSERT_EQ(f.call("current_monitor", {{"label", "pet-menu"}}).value()["name"], "B");
    const Json primary = {
        {"name", "A"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"workArea", {{"position", {{"x", 0}, {"y", 25}}}, {"size", {{"width", 1920}, {"height", 1055}}}}},
        {"scaleFactor", 1.0}};
    EXPECT_EQ(f.call("primary_monitor", {{"label", "pet-menu"}}), Reply(primary));
    EXPECT_EQ(f.call("primary_monitor", Json::object()), Reply(primary));
    f.r.backend().set_monitors({});
    EXPECT_EQ(f.call("primary_monitor", {{"label", "main"}}), Reply(Json(nullptr)));
}

TEST(WindowCommands, MovesAndSizesTakeLogicalOrPhysicalValues) {
    Fixture f(2.0);
    EXPECT_EQ(f.call("set_position",
                     {{"label", "main"}, {"value", {{"type", "Logical"}, {"x", 10}, {"y", 20}}}}),
              Reply(Json(nullptr)));
    EXPECT_EQ(f.r.backend().window("main")->position.x, 10);
    EXPECT_EQ(f.r.backend().window("main")->position.y, 20);
    // Physical pixels are divided by the window's scale factor.
    EXPECT_EQ(f.call("set_position", {{"label", "main"},
                                      {"value", {{"type", "Physical"}, {"x", 300}, {"y", 101}}}}),
              Reply(Json(nullptr)));
    EXPECT_EQ(f.r.backend().window("main")->position.x, 150);
    EXPECT_EQ(f.r.backend().window("main")->position.y, 50.5);
    EXPECT_EQ(
        f.call("set_size", {{"label", "pet-menu"},
                            {"value", {{"type", "Logical"}, {"width", 280}, {"height", 376}}}}),
        Reply(Json(nullptr)));
    EXPECT_EQ(f.r.backend().window("pet-menu")->size.width, 280);
    EXPECT_EQ(f.r.backend().window("pet-menu")->size.height, 376);
}

TEST(WindowCommands, ActionsReachTheBackend) {
    Fixture f;
    EXPECT_EQ(f.call("set_ignore_cursor_events", {{"label", "main"}, {"value", true}}),
              Reply(Json(nullptr)));
    EXPECT_TRUE(f.r.backend().window("main")->ignore_cursor_events);
    EXPECT_EQ(f.call("set_ignore_cursor_events", {{"label", "main"}, {"value", false}}),
              Reply(Json(nullptr)));
    EXPECT_FALSE(f.r.backend().window("main")->ignore_cursor_events);
    EXPECT_EQ(f.call("set_always_on_top", {{"label", "main"}, {"value", true}}),
              Reply(Json(nullptr)));
    EXPECT_TRUE(f.r.backend().window("main")->always_on_top);
    EXPECT_EQ(f.call("start_dragging", {{"label", "main"}}), Reply(Json(nullptr)));
    EXPECT_EQ(f.r.backend().window("main")->drag_starts, 1);
    EXPECT_EQ(f.call("hide", {{"label", "pet-menu"}}), Reply(Json(nullptr)));
    EXPECT_EQ(f.call("is_visible", {{"label", "pet-menu"}}), Reply(Json(false)));
    EXPECT_EQ(f.call("close", {{"label", "pet-menu"}}), Reply(Json(nullptr)));
    EXPECT_FALSE(f.r.backend().has_window("pet-menu"));
}

TEST(WindowCommands, BadArgumentsAndMissingWindowsAreRefused) {
    Fixture f;
    struct Case {
        std::string cmd;
        Json args;
        std::string error;
    };
    std::vector<Case> cases = {
        {"show", {{"label", "nope"}}, "window not found"},
        {"set_ignore_cursor_events",
         {{"label", "main"}},
         "invalid args `value` for command `plugin:window|set_ignore_cursor_events`: command "
         "plugin:window|set_ignore_cursor_events missing required key value"},
        {"set_position",
         {{"label", "main"}, {"value", {{"type", "Logical"}, {"x", 1}}}},
         "invalid args `value` for command `plugin:window|set_position`: expected {type, x, y}"},
        {"set_position",
         {{"label", "main"}, {"value", {{"type", "Dip"}, {"x", 1}, {"y", 2}}}},
         "invalid args `value` for command `plugin:window|set_position`: unknown type \"Dip\""},
        {"set_size",
         {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", 0}, {"height", 2}}}},
         "invalid args `value` for command `plugin:window|set_size`: expected a positive size"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.call(c.cmd, c.args), Reply(std::unexpected(Json(c.error)))) << c.cmd;
    // Nothing moved.
    EXPECT_EQ(f.r.backend().window("main")->position.x, 100);
}

TEST(EventCommands, PagesEmitToAllOrToOneWindow) {
    Fixture f;
    f.r.backend().clear_events();
    auto call = [&](const std::string& cmd, Json args) {
        return f.r.invoke("plugin:event|" + cmd, std::move(args), false, "pet-menu").reply;
    };
    EXPECT_EQ(call("listen", {{"event", "pet-command"}}), Reply(Json(nullptr)));
    EXPECT_EQ(call("emit", {{"event", "pet-command"}, {"payload", "toggle:peek"}}),
              Reply(Json(nullptr)));
    EXPECT_EQ(
        call("emit_to",
             {{"target", "main"}, {"event", "pet-permission"}, {"payload", {{"granted", true}}}}),
        Reply(Json(nullptr)));
    EXPECT_EQ(call("emit", {{"event", "bad name!"}}),
              Reply(std::unexpected(
                  Json("invalid args `event` for command `plugin:event|emit`: Event name "
                       "must include only alphanumeric characters, `-`, `/`, `:` and `_`."))));
    f.r.on_main([] {});  // the emits are posted to the main thread
    auto events = f.r.backend().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].label, "");
    EXPECT_EQ(events[0].event, "pet-command");
    EXPECT_EQ(events[0].payload, "toggle:peek");
    EXPECT_EQ(events[1].label, "main");
    EXPECT_EQ(events[1].payload, (Json{{"granted", true}}));
}

}  // namespace
}  // namespace nimbalo::shell
