#include "ai_monitor/commands.hpp"

#include <gtest/gtest.h>

#include "support/running_app.hpp"

namespace nimbalo::ai_monitor {
namespace {

using nimbalo::testing::RunningApp;
using shell::Json;

std::string failure(const shell::Reply& reply) {
    return reply ? "(succeeded)" : reply.error().get<std::string>();
}

TEST(MonitorCommands, ArgumentFailuresChangeNothing) {
    RunningApp app;
    auto state = std::make_shared<AiMonitorState>();
    state->disabled = {"devin"};
    app.app().manage(state);
    register_ai_monitor_commands(app.app());
    app.start();

    struct Case {
        std::string command;
        Json args;
        std::string error;
    } cases[] = {
        {"set_ai_monitor_enabled", Json::object(),
         "invalid args `enabled` for command `set_ai_monitor_enabled`: command "
         "set_ai_monitor_enabled missing required key enabled"},
        {"set_ai_monitor_enabled",
         {{"enabled", false}, {"disabledTools", "codex"}},
         "invalid args `disabledTools` for command `set_ai_monitor_enabled`: invalid type: "
         "string \"codex\", expected a list of strings"},
        {"set_ai_monitor_enabled",
         {{"enabled", false}, {"disabledTools", {"codex", 3}}},
         "invalid args `disabledTools` for command `set_ai_monitor_enabled`: invalid type: "
         "integer `3`, expected a string"},
        {"dismiss_ai_tool", Json::object(),
         "invalid args `id` for command `dismiss_ai_tool`: command dismiss_ai_tool missing "
         "required key id"},
        {"focus_ai_tool",
         {{"id", 7}},
         "invalid args `id` for command `focus_ai_tool`: invalid type: integer `7`, expected a "
         "string"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(app.invoke(c.command, c.args).reply), c.error);
    EXPECT_TRUE(state->enabled);
    EXPECT_EQ(state->disabled, std::set<std::string>{"devin"});
    EXPECT_TRUE(state->scan_cache.dismissed_at.empty());
}

TEST(MonitorCommands, StateNotManaged) {
    RunningApp app;
    register_ai_monitor_commands(app.app());
    app.start();
    for (std::string command :
         {"get_ai_statuses", "set_ai_monitor_enabled", "dismiss_ai_tool", "focus_ai_tool"}) {
        EXPECT_EQ(failure(app.invoke(command, {{"enabled", true}, {"id", "x"}}).reply),
                  "state not managed for field `state` on command `" + command +
                      "`. You must call `.manage()` before using this command");
    }
}

TEST(MonitorCommands, RepliesAndEvents) {
    RunningApp app;
    auto state = std::make_shared<AiMonitorState>();
    state->statuses[5].state = "attention";
    app.app().manage(state);
    register_ai_monitor_commands(app.app());
    state->links.emit_status = [&](const Json& payload) { app.app().emit("ai-status", payload); };
    app.start();

    auto list = app.invoke("get_ai_statuses").reply;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 10u);
    EXPECT_EQ((*list)[5]["state"], "attention");

    auto dismissed = app.invoke("dismiss_ai_tool", {{"id", "trae"}});
    ASSERT_TRUE(dismissed.reply);
    EXPECT_TRUE(dismissed.reply->is_null());
    EXPECT_NE(dismissed.answered_on, app.main_thread()) << "a dismissal waits for scans";

    auto off =
        app.invoke("set_ai_monitor_enabled", {{"enabled", false}, {"disabledTools", nullptr}});
    ASSERT_TRUE(off.reply);
    EXPECT_FALSE(state->enabled);
    app.on_main([] {});  // let the queued events reach the backend
    auto events = app.backend().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "ai-status");
    EXPECT_EQ(events[0].payload[5]["state"], "idle");
    EXPECT_EQ(events[1].payload, ai_statuses_to_json(default_ai_statuses()));
}

}  // namespace
}  // namespace nimbalo::ai_monitor
