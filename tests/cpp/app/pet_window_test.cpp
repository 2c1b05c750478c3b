#include "app/pet_window.hpp"

#include <gtest/gtest.h>

#include "support/running_app.hpp"

namespace nimbalo::app {
namespace {

using shell::Json;

shell::WindowDef main_def() {
    shell::WindowDef def;
    def.label = "main";
    def.url = "index.html";
    def.width = 560;
    def.height = 636;
    def.position = shell::LogicalPosition{100, 50};
    return def;
}

TEST(PetWindowAddress, ForcedTierJoinsTheQueryAndAnAddressThatNamesATierKeepsIt) {
    struct Row {
        const char* url;
        const char* want;
    };
    for (Row r : {Row{"index.html", "index.html?perf=low"},
                  Row{"index.html?x=1", "index.html?x=1&perf=low"},
                  Row{"index.html?", "index.html?perf=low"},
                  Row{"index.html#top", "index.html?perf=low#top"},
                  Row{"index.html?x=1#top", "index.html?x=1&perf=low#top"},
                  Row{"index.html?perf=high", "index.html?perf=high"},
                  Row{"index.html?x=1&perf=high#a", "index.html?x=1&perf=high#a"},
                  Row{"index.html?superf=1", "index.html?superf=1&perf=low"}})
        EXPECT_EQ(with_forced_tier(r.url, "low"), r.want) << r.url;
}

class PetWindowCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        register_pet_window_commands(running.app());
        running.app().on_window_event(on_main_window_event);
        running.start({main_def()});
        running.on_main([this] { set_main_click_through(running.app(), true); });
    }
    bool ignoring() {
        running.on_main([] {});
        return running.backend().window("main")->ignore_cursor_events;
    }
    testing::RunningApp running;
};

TEST_F(PetWindowCommands, ResizeActsOnTheCallingWindowWithTheSizeRule) {
    struct Row {
        double scale;
        double w, h;
    };
    for (Row r :
         {Row{1.0, 560, 636}, Row{0.35, 196, 298}, Row{5, 1120, 1156}, Row{0.1, 196, 298}}) {
        auto res = running.invoke("resize_window", {{"scale", r.scale}});
        ASSERT_TRUE(res.reply) << res.reply.error();
        auto w = running.backend().window("main");
        EXPECT_EQ(w->size.width, r.w);
        EXPECT_EQ(w->size.height, r.h);
    }
    auto missing = running.invoke("resize_window", {{"scale", 1}}, false, "pet-menu");
    EXPECT_FALSE(missing.reply);
}

TEST_F(PetWindowCommands, GeometrySyncThenPointerDecidesClickThrough) {
    ASSERT_TRUE(running.invoke("sync_geometry").reply);
    EXPECT_TRUE(ignoring());
    // window at (100, 50), 560 x 636: global (376, 380) is the stage point (276, 214)
    ASSERT_TRUE(running.invoke("set_hit_shape", {{"live", true}}).reply);
    update_click_through(running.app(), 376, 380);
    EXPECT_FALSE(ignoring());
    update_click_through(running.app(), 5, 5);
    EXPECT_TRUE(ignoring());
    // locking makes it click-through and keeps it so
    ASSERT_TRUE(running.invoke("set_lock", {{"locked", false}}).reply);
    EXPECT_FALSE(ignoring());
    ASSERT_TRUE(running.invoke("set_lock", {{"locked", true}}).reply);
    update_click_through(running.app(), 376, 380);
    EXPECT_TRUE(ignoring());
    ASSERT_TRUE(running.invoke("set_lock", {{"locked", false}}).reply);
}

// While click-through, the pet's own shape still takes the pointer, so a click that lands on the
// pet before the pointer watch has switched the window is not lost to the desktop.
TEST_F(PetWindowCommands, ClickThroughKeepsThePetsShapeAndTheLockKeepsNothing) {
    auto shape = [this] {
        running.on_main([] {});
        return running.backend().window("main")->input_shape;
    };
    auto covers = [](const std::vector<shell::InputRect>& region, int x, int y) {
        for (const auto& r : region)
            if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height) return true;
        return false;
    };
    ASSERT_TRUE(running.invoke("sync_geometry").reply);
    ASSERT_TRUE(running.invoke("set_hit_shape", {{"live", true}, {"rects", {{200, 300, 360, 400}}}})
                    .reply);
    // window 560 x 636: the stage sits 116 points down
    auto region = shape();
    ASSERT_TRUE(region);
    EXPECT_TRUE(covers(*region, 280, 116 + 350));
    EXPECT_FALSE(covers(*region, 280, 116 + 200));
    EXPECT_TRUE(ignoring());

    update_click_through(running.app(), 100 + 280, 50 + 116 + 350);
    EXPECT_FALSE(ignoring());
    EXPECT_FALSE(shape());
    update_click_through(running.app(), 5, 5);
    ASSERT_TRUE(shape());
    EXPECT_TRUE(covers(*shape(), 280, 116 + 350));

    // a new size moves the region with the stage
    ASSERT_TRUE(running.invoke("resize_window", {{"scale", 0.5}}).reply);
    ASSERT_TRUE(running.invoke("sync_geometry").reply);
    const auto g = hit_state().geometry();
    auto moved = shape();
    ASSERT_TRUE(moved);
    const auto place = *stage_placement(g);
    EXPECT_TRUE(covers(*moved, static_cast<int>(place.left + 280 * place.scale),
                       static_cast<int>(place.top + 350 * place.scale)));

    ASSERT_TRUE(running.invoke("set_lock", {{"locked", true}}).reply);
    ASSERT_TRUE(shape());
    EXPECT_TRUE(shape()->empty());
    ASSERT_TRUE(running.invoke("set_lock", {{"locked", false}}).reply);
}

TEST_F(PetWindowCommands, HitShapeArgumentsAreChecked) {
    auto bad = running.invoke("set_hit_shape", {{"live", true}, {"ellipses", {{1, 2, 3}}}});
    ASSERT_FALSE(bad.reply);
    EXPECT_TRUE(bad.reply.error().get<std::string>().starts_with(
        "invalid args `ellipses` for command `set_hit_shape`: "));
    auto missing = running.invoke("set_hit_shape", {{"rects", nullptr}});
    ASSERT_FALSE(missing.reply);
    EXPECT_EQ(missing.reply.error(),
              "invalid args `live` for command `set_hit_shape`: command set_hit_shape missing "
              "required key live");
}

// A pointer-thread decision and a main-thread command race: whichever posted window call runs
// last, the window must end in the state the cache holds.
TEST_F(PetWindowCommands, RacingUpdatesNeverLeaveTheWindowInverted) {
    ASSERT_TRUE(running.invoke("sync_geometry").reply);
    ASSERT_TRUE(running.invoke("set_hit_shape", {{"live", true}}).reply);
    for (int i = 0; i < 50; ++i) {
        std::promise<void> hold;
        std::shared_future<void> held = hold.get_future().share();
        running.app().post_to_main([held] { held.wait(); });  // main thread busy
        update_click_through(running.app(), 376, 380);        // pointer thread: take the pointer
        set_main_click_through(running.app(), true);          // then a command: click-through
        hold.set_value();
        EXPECT_TRUE(ignoring());
        EXPECT_EQ(ignoring(), hit_state().cached_click_through());
    }
}

}  // namespace
}  // namespace nimbalo::app
