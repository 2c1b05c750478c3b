#include "bridge/tools.hpp"

#include <gtest/gtest.h>

#include "bridge/bridge_support.hpp"
#include "common/text.hpp"

namespace nimbalo::bridge {
namespace {

using namespace testing;

struct ToolCase {
    const char* what;
    const char* tool;
    Json args;
    std::optional<Json> result;        // success value
    std::optional<std::string> error;  // or error text (then nothing is sent)
};

class BridgeTools : public ::testing::Test {
  protected:
    RecordingApp rec;
    BridgeState state;
    SubscriberReceiver stream = subscribe(state);

    std::expected<Json, std::string> call(const char* tool, const Json& args) {
        return dispatch_bridge_tool(state, *rec.app, tool, args);
    }

    void run_table(const std::vector<ToolCase>& cases) {
        for (const ToolCase& c : cases) {
            SCOPED_TRACE(c.what);
            auto before = to_compact(read_bridge_snapshot(state));
            auto got = call(c.tool, c.args);
            if (c.error) {
                ASSERT_FALSE(got.has_value()) << got->dump();
                EXPECT_EQ(got.error(), *c.error);
                EXPECT_TRUE(rec.taken().empty());
                EXPECT_TRUE(drain(stream).empty());
                EXPECT_EQ(to_compact(read_bridge_snapshot(state)), before);
            } else {
                ASSERT_TRUE(got.has_value()) << got.error();
                EXPECT_EQ(*got, *c.result);
                rec.taken();
                drain(stream);
            }
        }
    }
};

Json say(const char* text, const char* tone, int ms, Json sender = nullptr) {
    return Json{{"action", "say"},
                {"text", text},
                {"tone", tone},
                {"durationMs", ms},
                {"sender", std::move(sender)}};
}

Json shown(Json payload) {
    return Json{{"ok", true}, {"shown", std::move(payload)}};
}

TEST_F(BridgeTools, PetSayChecksAndClampsItsArguments) {
    std::string cjk;
    for (int i = 0; i < 300; ++i) cjk += "字";
    std::string cut;
    for (int i = 0; i < 160; ++i) cut += "字";
    run_table({
        {"plain", "pet_say", {{"text", "hi"}}, shown(say("hi", "info", 5200)), {}},
        {"short duration",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", 100}},
         shown(say("hi", "info", 1500)),
         {}},
        {"long duration",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", 20000}},
         shown(say("hi", "info", 15000)),
         {}},
        {"negative",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", -5}},
         shown(say("hi", "info", 5200)),
         {}},
        {"fraction",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", 2500.5}},
         shown(say("hi", "info", 5200)),
         {}},
        {"string number",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", "2500"}},
         shown(say("hi", "info", 5200)),
         {}},
        {"exponent",
         "pet_say",
         {{"text", "hi"}, {"duration_ms", Json::parse("1e3")}},
         shown(say("hi", "info", 5200)),
         {}},
        {"tone in capitals",
         "pet_say",
         {{"text", "hi"}, {"tone", "WARN"}},
         shown(say("hi", "info", 5200)),
         {}},
        {"tone",
         "pet_say",
         {{"text", "hi"}, {"tone", "cheer"}, {"duration_ms", 2500}},
         shown(say("hi", "cheer", 2500)),
         {}},
        {"blank sender",
         "pet_say",
         {{"text", " hi\u3000"}, {"sender", "   "}},
         shown(say("hi", "info", 5200)),
         {}},
        {"sender cut to 32",
         "pet_say",
         {{"text", "hi"}, {"sender", " 0123456789012345678901234567890123456789 "}},
         shown(say("hi", "info", 5200, "01234567890123456789012345678901")),
         {}},
        {"CJK cut at 160 characters",
         "pet_say",
         {{"text", cjk}},
         shown(say(cut.c_str(), "info", 5200)),
         {}},
        {"blank text", "pet_say", {{"text", " \n "}}, {}, "text must be a non-empty string"},
        {"text not a string", "pet_say", {{"text", 5}}, {}, "text must be a non-empty string"},
        {"args not an object",
         "pet_say",
         Json::array({"hi"}),
         {},
         "text must be a non-empty string"},
    });
}

TEST_F(BridgeTools, PetSayStoresTheBubbleAndTellsPagesAndStream) {
    auto got = call("pet_say", {{"text", "tests pass"}, {"tone", "success"}, {"sender", "CI"}});
    ASSERT_TRUE(got);
    Json payload = say("tests pass", "success", 5200, "CI");
    auto events = rec.taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "pet-mcp");
    EXPECT_EQ(events[0].label, "");
    EXPECT_EQ(events[0].payload, payload);
    EXPECT_EQ(drain(stream), std::vector<Json>{(Json{{"type", "mcp"}, {"payload", payload}})});
    EXPECT_EQ(read_bridge_snapshot(state)["lastBubble"], payload);
}

TEST_F(BridgeTools, ReactSkinAndUnknownTools) {
    run_table({
        {"wave", "pet_react", {{"action", "wave"}}, Json{{"ok", true}, {"reaction", "wave"}}, {}},
        {"Wave", "pet_react", {{"action", "Wave"}}, {}, "unsupported reaction action: Wave"},
        {"no action", "pet_react", Json::object(), {}, "action is required"},
        {"action not a string", "pet_react", {{"action", 1}}, {}, "action is required"},
        {"Cat", "switch_skin", {{"skin", "Cat"}}, {}, "unknown skin: Cat"},
        {"no skin",
         "switch_skin",
         nullptr,
         {},
         "skin is required (dimo|cat|doll|usagi|hellokitty|rilakkuma|capybara)"},
        {"unknown tool", "pet_dance", Json::object(), {}, "unknown tool: pet_dance"},
        {"empty tool", "", Json::object(), {}, "unknown tool: "},
        {"enabled as text",
         "set_privacy_shield",
         {{"enabled", "true"}},
         {},
         "enabled (boolean) is required"},
    });
}

TEST_F(BridgeTools, ReactSendsPayloadAndStoresNothing) {
    ASSERT_TRUE(call("pet_react", {{"action", "tail_flick"}, {"message", "  "}, {"sender", "x"}}));
    Json payload{
        {"action", "react"}, {"reaction", "tail_flick"}, {"message", nullptr}, {"sender", "x"}};
    auto events = rec.taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, payload);
    EXPECT_EQ(drain(stream), std::vector<Json>{(Json{{"type", "mcp"}, {"payload", payload}})});
    EXPECT_TRUE(read_bridge_snapshot(state)["lastBubble"].is_null());
}

TEST_F(BridgeTools, SwitchSkinClearsCustomPetAndSendsPetCommand) {
    apply_bridge_config(state, "custom", false, Json{{"bg", 1}}, Json{{"name", "mine"}});
    drain(stream);
    auto got = call("switch_skin", {{"skin", "cat"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Json{{"ok", true}, {"skin", "cat"}}));
    auto events = rec.taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "pet-command");
    EXPECT_EQ(events[0].payload, Json("skin:cat"));
    EXPECT_EQ(drain(stream), std::vector<Json>{(Json{{"type", "config"}, {"skin", "cat"}})});
    Json snapshot = read_bridge_snapshot(state);
    EXPECT_EQ(snapshot["skin"], "cat");
    EXPECT_TRUE(snapshot["customPet"].is_null());
    EXPECT_EQ(snapshot["theme"], (Json{{"bg", 1}}));
}

TEST_F(BridgeTools, SetAiProgressTable) {
    run_table({
        {"padded id, no name",
         "set_ai_progress",
         {{"id", "  agent  "}, {"state", "working"}},
         Json{{"ok", true}, {"id", "agent"}, {"state", "working"}},
         {}},
        {"Working",
         "set_ai_progress",
         {{"id", "agent"}, {"name", "A"}, {"state", "Working"}},
         {},
         "invalid AI state: Working"},
        {"no state",
         "set_ai_progress",
         {{"id", "agent"}},
         {},
         "state is required (working|waiting|done|idle)"},
        {"blank id",
         "set_ai_progress",
         {{"id", " "}, {"state", "idle"}},
         {},
         "id must be a non-empty string"},
    });
}

TEST_F(BridgeTools, SetAiProgressEntriesAndMessages) {
    state.data.ai_statuses = {Json{{"id", "codex"}, {"state", "idle"}}};
    struct Case {
        Json args;
        std::optional<Json> entry_state_detail;  // {state, detail} or none for idle
        std::optional<Json> bubble;              // the stream's say bubble
    };
    const Case cases[] = {
        {{{"id", "agent"}, {"state", "working"}}, Json{"working", "运行中…"}, {}},
        {{{"id", "agent"}, {"state", "waiting"}}, Json{"attention", "待确认"}, {}},
        {{{"id", "agent"}, {"state", "waiting"}, {"detail", " ok? "}, {"say", "look"}},
         Json{"attention", "待确认 · ok?"},
         say("look", "warn", 5500, "agent")},
        {{{"id", "agent"}, {"name", "Agent"}, {"state", "done"}, {"say", "yay"}},
         Json{"attention", "已完成"},
         say("yay", "success", 5500, "Agent")},
        {{{"id", "codex"}, {"state", "working"}, {"detail", "build"}, {"say", "hi"}},
         Json{"working", "build"},
         say("hi", "info", 5500, "codex")},
        {{{"id", "agent"}, {"state", "idle"}}, {}, {}},
        {{{"id", "never-seen"}, {"state", "idle"}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        ASSERT_TRUE(call("set_ai_progress", c.args));
        std::string id(trim_unicode(c.args["id"].get<std::string>()));
        auto events = rec.taken();
        ASSERT_EQ(events.size(), 1u);
        const Json& payload = events[0].payload;
        EXPECT_EQ(payload["action"], "ai_progress");
        EXPECT_EQ(payload["id"], id);
        if (c.entry_state_detail) {
            EXPECT_EQ(payload["entry"]["state"], (*c.entry_state_detail)[0]);
            EXPECT_EQ(payload["entry"]["detail"], (*c.entry_state_detail)[1]);
            EXPECT_EQ(payload["entry"]["source"], "mcp");
            EXPECT_EQ(payload["entry"]["installed"], true);
            // Seconds, not milliseconds.
            EXPECT_LT(payload["entry"]["updated_at"].get<std::uint64_t>(), 100000000000ull);
        } else {
            EXPECT_TRUE(payload["entry"].is_null());
        }
        auto messages = drain(stream);
        ASSERT_EQ(messages.size(), c.bubble ? 2u : 1u);
        EXPECT_EQ(messages[0]["type"], "ai");
        EXPECT_EQ(messages[0]["payload"], payload["statuses"]);
        EXPECT_EQ(messages[0]["payload"], read_bridge_snapshot(state)["aiStatuses"]);
        if (c.bubble) {
            EXPECT_EQ(messages[1], (Json{{"type", "mcp"}, {"payload", *c.bubble}}));
        }
    }
    // The monitored tool's element was replaced in place while reported, then came back.
    EXPECT_EQ(read_bridge_snapshot(state)["aiStatuses"][0]["id"], "codex");
    EXPECT_EQ(read_bridge_snapshot(state)["aiStatuses"][0]["source"], "mcp");
}

// Agents reporting ever new ids: the map keeps the most recently reported ones up to its cap, so
// each emitted list and the page event log stay bounded.
TEST_F(BridgeTools, SetAiProgressKeepsTheNewestEntriesUpToTheCap) {
    std::string long_detail(100, 'd');
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(call("set_ai_progress",
                         {{"id", "agent-" + std::to_string(i)}, {"state", "working"},
                          {"detail", long_detail}}));
        // One early id keeps reporting and so is never the oldest.
        if (i % 8 == 0) {
            ASSERT_TRUE(call("set_ai_progress", {{"id", "steady"}, {"state", "done"}}));
        }
    }
    Json statuses = read_bridge_snapshot(state)["aiStatuses"];
    ASSERT_EQ(statuses.size(), kMaxMcpProgress);
    std::set<std::string> ids;
    for (const Json& s : statuses) ids.insert(s["id"].get<std::string>());
    EXPECT_TRUE(ids.contains("steady"));
    EXPECT_TRUE(ids.contains("agent-999"));
    EXPECT_FALSE(ids.contains("agent-0"));
    EXPECT_FALSE(ids.contains("agent-900"));  // 99 newer ids came after it
    // Reporting idle for a kept id removes it; the map never holds a stale order entry.
    ASSERT_TRUE(call("set_ai_progress", {{"id", "steady"}, {"state", "idle"}}));
    EXPECT_EQ(read_bridge_snapshot(state)["aiStatuses"].size(), kMaxMcpProgress - 1);

    // The page event log kept every one of these events (under its count and byte caps).
    auto events = rec.taken();
    std::size_t bytes = 0;
    for (const auto& e : events) bytes += to_compact(e.payload).size();
    EXPECT_LE(bytes, shell::headless::HeadlessBackend::kEventBytesLimit);
    EXPECT_LE(events.size(), shell::headless::HeadlessBackend::kEventLimit);
    drain(stream);
}

// Large payloads are dropped from the front of the event log by bytes, long before the count cap.
TEST_F(BridgeTools, PageEventLogIsCappedByBytes) {
    std::string big(1 << 20, 'x');
    for (int i = 0; i < 40; ++i) rec.app->emit("big", Json{{"n", i}, {"blob", big}});
    auto events = rec.taken();
    std::size_t bytes = 0;
    for (const auto& e : events) bytes += to_compact(e.payload).size();
    EXPECT_LE(bytes, shell::headless::HeadlessBackend::kEventBytesLimit);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload["n"], 39);  // the newest is kept
}

TEST_F(BridgeTools, PrivacyShieldModes) {
    auto got = call("set_privacy_shield", {{"enabled", true}, {"mode", "anything"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Json{{"enabled", true}, {"mode", "anything"}, {"ok", true}}));
    EXPECT_TRUE(state.shield_flag.load());
    EXPECT_EQ(drain(stream), std::vector<Json>{(Json{{"type", "shield"}, {"active", true}})});

    got = call("set_privacy_shield", {{"enabled", true}, {"mode", "privacy"}});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (Json{{"enabled", true}, {"mode", "privacy"}, {"ok", true}}));
    EXPECT_TRUE(read_bridge_snapshot(state)["privacy"].get<bool>());

    got = call("set_privacy_shield", {{"enabled", false}, {"mode", 3}});
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["mode"], "shield");
    EXPECT_FALSE(state.shield_flag.load());
}

TEST_F(BridgeTools, ConcurrentWritersLeaveTheStreamMatchingTheState) {
    // The last "ai" list on the stream must equal the final state, whatever the interleaving.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
                (void)call("set_ai_progress", {{"id", "agent-" + std::to_string((t + i) % 3)},
                                               {"state", i % 4 == 3 ? "idle" : "working"}});
        });
    for (auto& w : writers) w.join();  // 100 messages: within the 128-message queue
    auto seen = drain(stream);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()["payload"], read_bridge_snapshot(state)["aiStatuses"]);
}

}  // namespace
}  // namespace nimbalo::bridge
