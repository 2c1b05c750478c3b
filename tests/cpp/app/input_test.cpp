#include "app/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbalo::app {
namespace {

// Records what leaves the consumer as short strings.
struct Recorder {
    std::vector<std::string> out;
    bool shield = false, secure = false, takes_pointer = true, held = false;
    std::uint64_t epoch = 0;

    InputSinks sinks() {
        InputSinks s;
        s.emit_input = [this](const PetInputEvent& e) {
            out.push_back("page " + pet_input_json(e).dump());
        };
        s.emit_pointer = [this](double x, double y) {
            out.push_back("pointer " + pointer_json(x, y).dump());
        };
        s.broadcast_input = [this](const PetInputEvent& e, std::optional<KeyInfo> k) {
            out.push_back("bridge " + e.kind + (k ? " key" + std::to_string(k->code) : ""));
        };
        s.broadcast_pointer = [](double, double) {};
        s.update_click_through = [this](double x, double y) {
            out.push_back("hit " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        };
        s.set_button_held = [this](bool v) { held = v; };
        s.window_takes_pointer = [this] { return takes_pointer; };
        s.shield_up = [this] { return shield; };
        s.shield_epoch = [this] { return epoch; };
        s.secure_input = [this] { return secure; };
        s.raise_shield = [this] {
            out.push_back("shield up");
            shield = true;
            ++epoch;
        };
        s.log = [this](const char* line) { out.push_back(std::string("log ") + line); };
        return s;
    }
};

KeyMessage key(bool down, std::uint16_t code) {
    return {down, code, InputClock::now()};
}

std::vector<std::string> pages(const std::vector<std::string>& out) {
    std::vector<std::string> p;
    for (const auto& s : out)
        if (s.starts_with("page ")) p.push_back(s.substr(5));
    return p;
}

TEST(InputConsumer, KeySequences) {
    struct Row {
        const char* what;
        std::vector<KeyMessage> keys;
        std::vector<std::string> expected;
    };
    const std::string ready = R"({"kind":"ready","label":""})";
    const std::string a_down = R"({"kind":"keydown","label":"a"})";
    const std::string a_up = R"({"kind":"keyup","label":"a"})";
    const Row rows[] = {
        {"down then up", {key(true, 0), key(false, 0)}, {ready, a_down, a_up}},
        {"up without down", {key(false, 0)}, {ready}},
        {"two downs both emitted, one up",
         {key(true, 0), key(true, 0), key(false, 0), key(false, 0)},
         {ready, a_down, a_down, a_up}},
        {"unlabelled code still makes the first key ready", {key(true, 122)}, {ready}},
    };
    for (const Row& r : rows) {
        Recorder rec;
        InputConsumer c(rec.sinks());
        for (const auto& k : r.keys) c.handle(k);
        EXPECT_EQ(pages(rec.out), r.expected) << r.what;
    }
}

TEST(InputConsumer, SecureInputRaisesTheShieldAndForgetsPressedKeys) {
    Recorder rec;
    InputConsumer c(rec.sinks());
    c.handle(key(true, 0));
    rec.secure = true;
    c.handle(key(true, 1));   // discarded, shield raised once
    c.handle(key(false, 1));  // shield already up: no second raise
    rec.secure = false;
    rec.shield = false;
    c.handle(key(false, 0));  // its key down was forgotten
    c.handle(key(true, 2));
    std::vector<std::string> expected{R"({"kind":"ready","label":""})",
                                      R"({"kind":"keydown","label":"a"})",
                                      R"({"kind":"keydown","label":"d"})"};
    EXPECT_EQ(pages(rec.out), expected);
    EXPECT_EQ(std::count(rec.out.begin(), rec.out.end(), "shield up"), 1);
}

TEST(InputConsumer, ShieldEpochChangeEmptiesThePressedSet) {
    Recorder rec;
    InputConsumer c(rec.sinks());
    c.handle(key(true, 0));
    rec.epoch = 7;  // shield went up and down elsewhere
    c.handle(key(false, 0));
    EXPECT_EQ(pages(rec.out).size(), 2u);  // ready, keydown; the key up is dropped
}

TEST(InputConsumer, ButtonsMovesAndTheFirstEventLog) {
    Recorder rec;
    InputConsumer c(rec.sinks());
    c.handle(MoveMessage{10.5, 20});
    c.handle(ButtonMessage{true, true, 5, 6});
    EXPECT_TRUE(rec.held);
    c.handle(ButtonMessage{false, true, 7, 8});
    EXPECT_FALSE(rec.held);
    rec.takes_pointer = false;
    c.handle(ButtonMessage{true, true, 5, 6});
    EXPECT_FALSE(rec.held);
    c.handle(ButtonMessage{true, false, 5, 6});
    std::vector<std::string> expected{
        "log [nimbalo] 全局输入已收到第一条事件",
        "hit 10,20",
        R"(pointer {"x":10.5,"y":20.0})",
        R"(page {"kind":"mousedown","label":"","button":"left"})",
        "bridge mousedown",
        "hit 7,8",
        R"(page {"kind":"mouseup","label":"","button":"left"})",
        "bridge mouseup",
        R"(page {"kind":"mousedown","label":"","button":"left"})",
        "bridge mousedown",
        R"(page {"kind":"mousedown","label":"","button":"right"})",
        "bridge mousedown",
    };
    EXPECT_EQ(rec.out, expected);
}

TEST(InputChannel, DropsWhenFull) {
    InputChannel ch;
    for (std::size_t i = 0; i < InputChannel::kCapacity; ++i)
        ASSERT_TRUE(ch.try_send(MoveMessage{double(i), 0}));
    EXPECT_FALSE(ch.try_send(MoveMessage{-1, 0}));
    EXPECT_EQ(std::get<MoveMessage>(ch.receive()).x, 0);
    EXPECT_TRUE(ch.try_send(MoveMessage{-1, 0}));
}

TEST(PointerJson, NonFiniteBecomesNull) {
    EXPECT_EQ(pointer_json(1, std::nan("")).dump(), R"({"x":1.0,"y":null})");
}

}  // namespace
}  // namespace nimbalo::app
