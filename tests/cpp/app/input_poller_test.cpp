#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_threads.hpp"

namespace nimbalo::app {
namespace {

using namespace std::chrono_literals;

struct FakePlatform : InputPlatform {
    std::optional<ScreenPoint> where;
    bool permission_granted() override { return false; }
    bool secure_input_enabled() override { return false; }
    std::optional<ScreenPoint> pointer_location() override { return where; }
    bool create_tap() override { return false; }
    void run_tap(const std::function<void(InputMessage)>&) override {}
    bool tap_enabled() override { return false; }
    void enable_tap() override {}
};

TEST(PointerPoller, SilentTapPollsThePointer) {
    auto platform = std::make_shared<FakePlatform>();
    std::vector<std::string> seen;
    InputWiring w;
    w.platform = platform;
    w.sinks.update_click_through = [&](double x, double) {
        seen.push_back("hit " + std::to_string(x));
    };
    w.sinks.emit_pointer = [&](double x, double) {
        seen.push_back("pointer " + std::to_string(x));
    };
    w.sinks.broadcast_pointer = [](double, double) {};
    w.emit_permission = [&](bool v) { seen.push_back(v ? "perm true" : "perm false"); };

    PointerPoller poller(w);
    auto t0 = PointerPoller::Clock::time_point(100s);
    auto silent = t0 - 1s;  // last tap event long ago
    struct Step {
        PointerPoller::Clock::duration at;
        double x;
        std::vector<std::string> expected;
        PointerPoller::Clock::duration sleep;
    };
    const Step steps[] = {
        {0ms, 10, {"hit 10.000000", "pointer 10.000000"}, 20ms},
        {20ms, 10.4, {}, 20ms},  // below half a pixel
        {40ms, 10.6, {"hit 10.600000", "pointer 10.600000"}, 20ms},
        {200ms, 10.6, {}, 20ms},
        {340ms, 10.6, {"hit 10.600000"}, 20ms},  // hit refresh every 300 ms
        {900ms, 10.6, {"hit 10.600000"}, 50ms},  // still for 800 ms: slower polling
    };
    for (const Step& s : steps) {
        seen.clear();
        platform->where = ScreenPoint{s.x, 0};
        auto sleep = poller.pass(t0 + s.at, silent);
        EXPECT_EQ(seen, s.expected) << "at " << s.at.count();
        EXPECT_EQ(sleep, s.sleep) << "at " << s.at.count();
    }
    // An active tap: no polling, long sleep.
    seen.clear();
    platform->where = ScreenPoint{500, 0};
    EXPECT_EQ(poller.pass(t0 + 2s, t0 + 2s - 100ms), PointerPoller::Clock::duration(300ms));
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace nimbalo::app
