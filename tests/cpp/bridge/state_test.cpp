#include "bridge/state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "bridge/bridge_support.hpp"

namespace nimbalo::bridge {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

TEST(BridgeShield, TwoSourcesCombineAndOnlyChangesAreSent) {
    // Each step: (active, source) -> whether a shield message goes out, and its value.
    struct Step {
        bool active;
        int source;
        std::optional<bool> sent;
    };
    const Step steps[] = {
        {true, 0, true},    // secure input on: shield up
        {true, 0, {}},      // the watchdog repeats: nothing
        {true, 1, {}},      // an agent raises it too: still up, nothing
        {false, 0, {}},     // secure input off: the agent keeps it up
        {false, 1, false},  // both off: one message
        {false, 1, {}},     // repeat: nothing
        {true, 1, true},    // agent alone
        {false, 0, {}},     // the other source was already off
        {false, 1, false},
    };
    RecordingApp rec;
    BridgeState state;
    auto stream = subscribe(state);
    std::uint64_t epoch = 0;
    for (const Step& step : steps) {
        update_privacy_shield(state, *rec.app, step.active, step.source);
        auto messages = drain(stream);
        auto events = rec.taken();
        if (step.sent) {
            ++epoch;
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], (Json{{"type", "shield"}, {"active", *step.sent}}));
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].event, "pet-privacy-shield");
            EXPECT_EQ(events[0].payload, (Json{{"active", *step.sent}}));
            EXPECT_EQ(state.shield_flag.load(), *step.sent);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(state.epoch.load(), epoch);
    }
}

TEST(BridgeInput, KeyLabelsAreMaskedByPrivacyShieldAndStamps) {
    RecordingApp rec;
    BridgeState state;
    auto stream = subscribe(state);
    auto send = [&](const char* kind, const char* label, std::optional<KeyStamp> stamp,
                    std::optional<std::string> button = {}) {
        broadcast_input(state, PetInputEvent{kind, label, button}, stamp);
        auto messages = drain(stream);
        return messages.empty() ? Json() : messages.at(0)["payload"];
    };
    auto t0 = Clock::now();

    // Plain typing: down and up keep their label.
    EXPECT_EQ(send("keydown", "A", KeyStamp{30, t0}), (Json{{"kind", "keydown"}, {"label", "A"}}));
    EXPECT_EQ(send("keyup", "A", KeyStamp{30, t0}), (Json{{"kind", "keyup"}, {"label", "A"}}));
    // A key-up whose key-down was never seen goes out masked.
    EXPECT_EQ(send("keyup", "B", KeyStamp{48, t0}), (Json{{"kind", "keyup"}, {"label", ""}}));
    // A labelled event without a stamp is masked; mouse events keep their button.
    EXPECT_EQ(send("keydown", "C", std::nullopt), (Json{{"kind", "keydown"}, {"label", ""}}));
    EXPECT_EQ(send("mousedown", "", std::nullopt, "left"),
              (Json{{"button", "left"}, {"kind", "mousedown"}, {"label", ""}}));

    // A key pressed before privacy mode went off and released after it: masked key-up.
    set_privacy_mode(state, *rec.app, true);
    drain(stream);
    auto during = Clock::now();
    EXPECT_EQ(send("keydown", "D", KeyStamp{32, during}),
              (Json{{"kind", "keydown"}, {"label", ""}}));
    set_privacy_mode(state, *rec.app, false);
    drain(stream);
    EXPECT_EQ(send("keyup", "D", KeyStamp{32, Clock::now()}),
              (Json{{"kind", "keyup"}, {"label", ""}}));
    // A key stamped before the last change but delivered after it is masked.
    EXPECT_EQ(send("keydown", "E", KeyStamp{18, during}),
              (Json{{"kind", "keydown"}, {"label", ""}}));

    // While the shield is up key events send nothing; mouse and ready still do.
    update_privacy_shield(state, *rec.app, true, 0);
    drain(stream);
    EXPECT_TRUE(send("keydown", "F", KeyStamp{33, Clock::now()}).is_null());
    EXPECT_EQ(send("ready", "", std::nullopt), (Json{{"kind", "ready"}, {"label", ""}}));
    EXPECT_EQ(send("mouseup", "", std::nullopt, "right"),
              (Json{{"button", "right"}, {"kind", "mouseup"}, {"label", ""}}));
}

TEST(BridgePrivacy, UnchangedValueStillEmitsButKeepsTheKeyMemory) {
    RecordingApp rec;
    BridgeState state;
    auto stream = subscribe(state);
    broadcast_input(state, {"keydown", "A", {}}, KeyStamp{30, Clock::now()});
    drain(stream);

    set_privacy_mode(state, *rec.app, false);  // already off
    auto events = rec.taken();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "pet-mcp");
    EXPECT_EQ(events[0].payload, (Json{{"action", "set_privacy"}, {"enabled", false}}));
    EXPECT_EQ(drain(stream), std::vector<Json>{(Json{{"type", "config"}, {"privacy", false}})});
    EXPECT_FALSE(state.data.shield_changed_at.has_value());
    EXPECT_EQ(state.data.visible_keys, std::set<std::uint16_t>{30});

    set_privacy_mode(state, *rec.app, true);
    EXPECT_TRUE(state.data.visible_keys.empty());
    EXPECT_TRUE(state.data.shield_changed_at.has_value());
}

TEST(BridgeMerge, ProgressEntriesReplaceInPlaceOrAppend) {
    std::vector<Json> statuses = {
        Json{{"id", "codex"}, {"state", "idle"}},
        Json{{"id", 7}, {"state", "idle"}},  // no string id: never replaced
        Json("not an object"),
        Json{{"id", "claude"}, {"state", "idle"}},
    };
    std::map<std::string, Json> progress = {
        {"claude", Json{{"id", "claude"}, {"state", "working"}}},
        {"agent-x", Json{{"id", "agent-x"}, {"state", "attention"}}},
    };
    Json merged = merge_ai_statuses(statuses, progress);
    Json expected = Json::array(
        {statuses[0], statuses[1], statuses[2], progress["claude"], progress["agent-x"]});
    EXPECT_EQ(merged, expected);
}

TEST(BridgeSubscribers, StalledSubscriberIsDroppedAfter128Messages) {
    BridgeState state;
    auto stalled = subscribe(state);
    auto reader = subscribe(state);
    for (int i = 0; i < 200; ++i) {
        broadcast_pointer(state, i, 0);
        if (i % 10 == 0) drain(reader);
    }
    EXPECT_EQ(state.subscribers.size(), 1u);
    std::string text;
    int received = 0;
    while (stalled.take(text) == SubscriberReceiver::Take::Message) ++received;
    EXPECT_EQ(received, 128);
    EXPECT_EQ(stalled.take(text), SubscriberReceiver::Take::Disconnected);
    auto last = drain(reader);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back()["payload"]["x"], 199.0);
}

TEST(BridgeSubscribers, ClosedStreamIsRemovedAtTheNextBroadcast) {
    BridgeState state;
    { auto gone = subscribe(state); }
    EXPECT_EQ(state.subscribers.size(), 1u);
    broadcast_pointer(state, 1, 2);
    EXPECT_TRUE(state.subscribers.empty());
}

TEST(BridgeMessages, NonFiniteNumbersNeverReachTheStream) {
    BridgeState state;
    auto stream = subscribe(state);
    broadcast_pointer(state, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity());
    std::string text;
    ASSERT_EQ(stream.take(text), SubscriberReceiver::Take::Message);
    EXPECT_EQ(text, R"({"payload":{"x":null,"y":null},"type":"pointer"})");

    state.data.ai_statuses = {Json{{"id", "codex"}, {"throughput", {{"output_tps", NAN}}}}};
    EXPECT_EQ(to_compact(read_bridge_snapshot(state)["aiStatuses"]),
              R"([{"id":"codex","throughput":{"output_tps":null}}])");
}

TEST(BridgeSnapshot, KeysAreWrittenInByteOrder) {
    BridgeState state;
    EXPECT_EQ(to_compact(read_bridge_snapshot(state)),
              R"({"aiStatuses":[],"customPet":null,"lastBubble":null,"ok":true,"privacy":false,)"
              R"("shield":false,"showKeyboard":true,"skin":"capybara","theme":null})");
}

// The snapshot written straight as text is the snapshot object's compact form, whatever the data.
TEST(BridgeSnapshot, TextIsTheCompactFormOfTheSnapshot) {
    struct Case {
        const char* name;
        std::function<void(BridgeData&)> set;
    };
    const std::vector<Case> cases = {
        {"initial", [](BridgeData&) {}},
        {"every field set",
         [](BridgeData& d) {
             d.skin = "cat \"q\" \u00e9\n";
             d.show_keyboard = false;
             d.privacy = d.shield = true;
             d.theme = Json{{"b", 1}, {"a", {1.5, nullptr}}};
             d.custom_pet = Json::array({"x"});
             d.last_bubble = Json{{"text", "hi"}};
         }},
        {"statuses merged with progress",
         [](BridgeData& d) {
             d.ai_statuses = {Json{{"id", "claude"}, {"state", "idle"}},
                              Json{{"id", 7}},
                              Json("not an object"),
                              Json{{"name", "no id"}},
                              Json{{"id", "codex"}, {"tps", INFINITY}}};
             d.mcp_progress = {{"claude", Json{{"id", "claude"}, {"state", "working"}}},
                               {"agent", Json{{"id", "agent"}}},
                               {"zeta", Json{{"id", "zeta"}, {"detail", "\u00ff"}}}};
         }},
        {"progress alone",
         [](BridgeData& d) { d.mcp_progress = {{"a", Json{{"id", "a"}}}}; }},
        {"invalid UTF-8 in a status", [](BridgeData& d) {
             d.ai_statuses = {Json{{"id", "x"}, {"detail", std::string("bad \xff byte")}}};
         }}};
    for (const auto& c : cases) {
        BridgeData data;
        c.set(data);
        EXPECT_EQ(bridge_snapshot_text(data), to_compact(bridge_snapshot(data))) << c.name;
    }
}

}  // namespace
}  // namespace nimbalo::bridge
