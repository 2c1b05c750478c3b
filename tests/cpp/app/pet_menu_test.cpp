#include "app/pet_menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "support/running_app.hpp"

namespace nimbalo::app {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::Reply;

shell::Monitor work_area(int x, int y, int w, int h, double scale = 1.0) {
    shell::Monitor m;
    m.position = {x, y};
    m.size = {w, h};
    m.work_position = {x, y};
    m.work_size = {w, h};
    m.scale_factor = scale;
    return m;
}

TEST(PlaceBesideMain, LeftOfThePetElseRightInsideTheWorkArea) {
    struct Row {
        const char* what;
        MainGeometry main;
        shell::Monitor monitor;
        double w, h, gap, drop;
        shell::PhysicalPosition physical;
        shell::LogicalPosition logical;
    };
    const auto area = work_area(0, 0, 1440, 900);
    const std::vector<Row> rows = {
        {"room on the left: overlaps the pet by 8",
         {1.0, {800, 200}, {560, 636}},
         area,
         276,
         560,
         -8,
         16,
         {532, 292},
         {532, 292}},
        {"pet near the left edge: the menu opens on its right",
         {1.0, {100, 200}, {560, 636}},
         area,
         276,
         560,
         -8,
         16,
         {652, 292},
         {652, 292}},
        {"a scale below 1 counts as 1",
         {0.5, {100, 200}, {560, 636}},
         area,
         276,
         560,
         -8,
         16,
         {652, 292},
         {652, 292}},
        {"scale 2 doubles every offset",
         {2.0, {2000, 400}, {1120, 1272}},
         work_area(0, 0, 2880, 1800, 2.0),
         276,
         560,
         -8,
         16,
         {1464, 584},
         {732, 292}},
        {"right side clamped to the work area",
         {1.0, {10, 200}, {1400, 636}},
         area,
         276,
         560,
         -8,
         16,
         {1164, 292},
         {1164, 292}},
        {"kept 4 points below the top",
         {1.0, {800, 0}, {560, 100}},
         area,
         276,
         560,
         -8,
         16,
         {532, 4},
         {532, 4}},
        {"kept above the bottom",
         {1.0, {800, 800}, {560, 636}},
         area,
         276,
         560,
         -8,
         16,
         {532, 340},
         {532, 340}},
        {"work area narrower than the window: its left edge",
         {1.0, {100, 200}, {560, 636}},
         work_area(0, 0, 200, 900),
         276,
         560,
         -8,
         16,
         {0, 292},
         {0, 292}},
        {"second monitor: its own left edge decides the side",
         {1.0, {1500, 200}, {560, 636}},
         work_area(1440, 0, 1440, 900),
         276,
         560,
         -8,
         16,
         {2052, 292},
         {2052, 292}},
        {"guide card: 12 points left of a pet at the right edge, 8 above its bottom",
         {1.0, {1000, 200}, {440, 636}},
         area,
         352,
         292,
         12,
         -8,
         {636, 536},
         {636, 536}},
        {"guide card: 12 points right of a pet at the left edge",
         {1.0, {0, 200}, {440, 636}},
         area,
         352,
         292,
         12,
         -8,
         {452, 536},
         {452, 536}},
        {"halves round away from zero",
         {1.0, {300, 200}, {560, 636}},
         area,
         100.5,
         560,
         0,
         16,
         {200, 292},
         {200, 292}},
        {"negative halves too",
         {1.0, {-500, 200}, {560, 636}},
         work_area(-1000, 0, 1440, 900),
         0.5,
         560,
         0,
         16,
         {-501, 292},
         {-501, 292}},
    };
    for (const auto& r : rows) {
        auto got = beside_main(r.main, r.monitor, r.w, r.h, r.gap, r.drop);
        EXPECT_EQ(got.physical.x, r.physical.x) << r.what;
        EXPECT_EQ(got.physical.y, r.physical.y) << r.what;
        EXPECT_DOUBLE_EQ(got.logical.x, r.logical.x) << r.what;
        EXPECT_DOUBLE_EQ(got.logical.y, r.logical.y) << r.what;
    }
}

TEST(PetMenuFocusRule, HidesOnlyWhenTheFocusLeaves450msAfterTheMark) {
    struct Row {
        const char* what;
        std::uint64_t opened_at;
        std::optional<std::uint64_t> resized_at;  // while visible
        std::uint64_t lost_at;
        bool hides;
    };
    const std::vector<Row> rows = {
        {"300 ms after opening", 1000, std::nullopt, 1300, false},
        {"500 ms after opening", 1000, std::nullopt, 1500, true},
        {"exactly 450 ms", 1000, std::nullopt, 1450, true},
        {"resize at +1000, loss 100 ms later", 1000, 2000, 2100, false},
        {"resize at +1000, loss 200 ms later", 1000, 2000, 2200, true},
        {"a resize never moves the mark back", 1000, 1100, 1460, true},
        {"clock reads before the mark", 1000, std::nullopt, 900, false},
        {"resize before 270 ms of clock", 0, 100, 460, true},
    };
    for (const auto& r : rows) {
        std::uint64_t now = 0;
        PetMenu menu([&now] { return now; });
        now = r.opened_at;
        menu.mark_opened();
        if (r.resized_at) {
            now = *r.resized_at;
            menu.note_resize();
        }
        now = r.lost_at;
        EXPECT_EQ(menu.focus_loss_hides(), r.hides) << r.what;
    }
}

shell::WindowDef pet_window(double x, double y) {
    shell::WindowDef def;
    def.label = "main";
    def.url = "index.html";
    def.width = 560;
    def.height = 636;
    def.position = shell::LogicalPosition{x, y};
    return def;
}

class PetMenuCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        register_pet_menu_commands(running.app(), [this] { return now.load(); });
        running.backend().set_monitors({work_area(0, 0, 1440, 900)});
        running.start({pet_window(100, 200)});
    }
    Reply call(const std::string& name, Json args = Json::object()) {
        return running.invoke(name, std::move(args)).reply;
    }
    std::vector<shell::headless::EventRecord> events() {
        running.on_main([] {});  // events sent so far have been delivered
        return running.backend().events();
    }
    void lose_focus() {
        running.on_main([this] {
            running.app().dispatch_window_event({"pet-menu", shell::WindowEventKind::FocusLost});
        });
    }
    bool menu_visible() { return running.backend().window("pet-menu")->visible; }

    std::atomic<std::uint64_t> now{100000};
    testing::RunningApp running;
};

TEST_F(PetMenuCommands, FirstOpenBuildsTheWindowBesideThePetAndSendsNothing) {
    EXPECT_EQ(call("get_pet_menu_state"), Reply(Json::object()));
    ASSERT_EQ(call("open_pet_menu", {{"state", 42}}), Reply(nullptr));
    EXPECT_EQ(call("get_pet_menu_state"), Reply(42));

    auto w = running.backend().window("pet-menu");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->def.url, "pet-menu.html");
    EXPECT_EQ(w->def.title, "Nimbalo · 控制中心");
    EXPECT_FALSE(w->def.decorations);
    EXPECT_TRUE(w->def.transparent);
    EXPECT_TRUE(w->def.always_on_top);
    EXPECT_FALSE(w->def.resizable);
    EXPECT_FALSE(w->def.shadow);
    EXPECT_FALSE(w->def.gpu);  // draws no WebGL
    EXPECT_EQ(w->size.width, 276);
    EXPECT_EQ(w->size.height, 560);
    // pet at x = 100 cannot have the menu on its left: 100 + 560 - 8
    EXPECT_EQ(w->position.x, 652);
    EXPECT_EQ(w->position.y, 292);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    EXPECT_TRUE(events().empty());
}

TEST_F(PetMenuCommands, ReopenSendsTheNewSnapshotBeforeOpenedAndHidesTheGuide) {
    ASSERT_EQ(call("open_pet_menu", {{"state", {{"skin", "cat"}}}}), Reply(nullptr));
    now += 1000;
    lose_focus();
    ASSERT_FALSE(menu_visible());
    running.on_main([this] {
        shell::WindowDef guide;
        guide.label = "perm-guide";
        (void)running.backend().create_window(guide);
    });
    running.backend().clear_events();

    // hidden: a sync is stored but not sent
    ASSERT_EQ(call("sync_pet_menu_state", {{"state", {{"skin", "dimo"}}}}), Reply(nullptr));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(call("get_pet_menu_state"), Reply(Json{{"skin", "dimo"}}));

    ASSERT_EQ(call("open_pet_menu", {{"state", {{"skin", "usagi"}}}}), Reply(nullptr));
    auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].label, "");
    EXPECT_EQ(sent[0].event, "pet-menu-state");
    EXPECT_EQ(sent[0].payload, (Json{{"skin", "usagi"}}));
    EXPECT_EQ(sent[1].event, "pet-menu-opened");
    EXPECT_EQ(sent[1].payload, true);
    EXPECT_TRUE(menu_visible());
    EXPECT_FALSE(running.backend().window("perm-guide")->visible);
    EXPECT_EQ(running.backend().window_labels().size(), 3u);

    // visible: a sync is sent unchanged
    running.backend().clear_events();
    ASSERT_EQ(call("sync_pet_menu_state", {{"state", Json::array({1, "two"})}}), Reply(nullptr));
    sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "pet-menu-state");
    EXPECT_EQ(sent[0].payload, Json::array({1, "two"}));
}

TEST_F(PetMenuCommands, FocusLossHidesAfterTheGraceAndTellsThePetWindow) {
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    now += 300;
    lose_focus();
    EXPECT_TRUE(menu_visible());
    EXPECT_TRUE(events().empty());

    // a resize of the visible menu after 1000 ms re-arms the grace for 180 ms
    now += 700;
    ASSERT_EQ(call("resize_pet_menu", {{"height", 600}}), Reply(nullptr));
    now += 100;
    lose_focus();
    EXPECT_TRUE(menu_visible());
    now += 100;
    lose_focus();
    EXPECT_FALSE(menu_visible());
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].event, "pet-menu-closed");
    EXPECT_EQ(sent[0].payload, true);
}

TEST_F(PetMenuCommands, ResizeClampsTheHeightAndKeepsTheMenuBesideThePet) {
    EXPECT_EQ(call("resize_pet_menu", {{"height", 500}}), Reply(nullptr));  // no window yet
    EXPECT_FALSE(running.backend().has_window("pet-menu"));
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    struct Row {
        double asked, height, y;
    };
    // the first resize after each opening: pet bottom at 836, menu bottom 16 below it, kept inside
    // 0..900
    for (Row r : {Row{100, 380, 472}, Row{2000, 760, 92}, Row{500.5, 500.5, 352}}) {
        ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
        ASSERT_EQ(call("resize_pet_menu", {{"height", r.asked}}), Reply(nullptr));
        auto w = running.backend().window("pet-menu");
        EXPECT_EQ(w->size.width, 276) << r.asked;
        EXPECT_EQ(w->size.height, r.height) << r.asked;
        EXPECT_EQ(w->position.x, 652) << r.asked;
        EXPECT_EQ(w->position.y, r.y) << r.asked;
    }
}

TEST_F(PetMenuCommands, AnOpenMenuKeepsItsTopAndGrowsDownwardInsideTheWorkArea) {
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    // the first resize places it for its content: 600 high, bottom at 852
    ASSERT_EQ(call("resize_pet_menu", {{"height", 600}}), Reply(nullptr));
    ASSERT_EQ(running.backend().window("pet-menu")->position.y, 252);
    struct Row {
        double asked, height;
    };
    // later ones, while it is open: the top stays at 252, the bottom at most at the area's 900
    for (Row r : {Row{700, 648}, Row{760, 648}, Row{500, 500}, Row{380, 380}, Row{620, 620}}) {
        ASSERT_EQ(call("resize_pet_menu", {{"height", r.asked}}), Reply(nullptr));
        auto w = running.backend().window("pet-menu");
        EXPECT_EQ(w->position.x, 652) << r.asked;
        EXPECT_EQ(w->position.y, 252) << r.asked;
        EXPECT_EQ(w->size.height, r.height) << r.asked;
    }
    // hidden, then opened again: placed afresh for its height
    ASSERT_EQ(call("close_pet_menu"), Reply(nullptr));
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    ASSERT_EQ(call("resize_pet_menu", {{"height", 700}}), Reply(nullptr));
    EXPECT_EQ(running.backend().window("pet-menu")->position.y, 152);
    EXPECT_EQ(running.backend().window("pet-menu")->size.height, 700);
}

TEST(HeightBelowTop, NoLowerThanTheWorkAreaAndAtLeastOnePoint) {
    struct Row {
        const char* what;
        int top;
        shell::Monitor monitor;
        double scale, asked, height;
    };
    const std::vector<Row> rows = {
        {"room enough", 100, work_area(0, 0, 1280, 760), 1, 600, 600},
        {"down to the task bar", 300, work_area(0, 0, 1280, 760), 1, 600, 460},
        {"a panel at the top", 300, work_area(0, 30, 1280, 738), 1, 600, 468},
        {"scale 2: physical room halved", 200, work_area(0, 0, 2560, 1440), 2, 760, 620},
        {"a scale below 1 counts as 1", 300, work_area(0, 0, 1280, 760), 0.5, 600, 460},
        {"a lower monitor", 1200, work_area(0, 1080, 1920, 1050), 1, 760, 760},
        {"top under the area's bottom", 900, work_area(0, 0, 1280, 760), 1, 600, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(height_below_top(r.top, r.monitor, r.scale, r.asked), r.height) << r.what;
}

TEST_F(PetMenuCommands, TheMenuNeverRunsBelowTheWorkArea) {
    // a task bar takes the bottom 40 of an 800 high screen
    running.on_main([this] { running.backend().set_monitors({work_area(0, 0, 1280, 760)}); });
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    struct Row {
        double asked, height;
    };
    for (Row r : {Row{2000, 756}, Row{756, 756}, Row{600, 600}}) {
        ASSERT_EQ(call("resize_pet_menu", {{"height", r.asked}}), Reply(nullptr));
        auto w = running.backend().window("pet-menu");
        EXPECT_EQ(w->size.height, r.height) << r.asked;
        EXPECT_GE(w->position.y, 4) << r.asked;
        EXPECT_LE(w->position.y + w->size.height, 760) << r.asked;
    }
}

TEST_F(PetMenuCommands, CloseAndActionsGoToThePetWindowOnly) {
    ASSERT_EQ(call("close_pet_menu"), Reply(nullptr));  // never opened: still told
    ASSERT_EQ(call("dispatch_pet_menu_action", {{"payload", {{"act", "quit"}}}}), Reply(nullptr));
    ASSERT_EQ(call("dispatch_pet_menu_action", {{"payload", 7}}), Reply(nullptr));
    auto sent = events();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].event, "pet-menu-closed");
    EXPECT_EQ(sent[1].label, "main");
    EXPECT_EQ(sent[1].event, "pet-menu-action");
    EXPECT_EQ(sent[1].payload, (Json{{"act", "quit"}}));
    EXPECT_EQ(sent[2].payload, 7);

    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    ASSERT_EQ(call("close_pet_menu"), Reply(nullptr));
    EXPECT_FALSE(menu_visible());
}

TEST_F(PetMenuCommands, MissingArgumentsChangeNothing) {
    struct Row {
        std::string command, key;
    };
    for (const Row& r :
         {Row{"open_pet_menu", "state"}, Row{"sync_pet_menu_state", "state"},
          Row{"dispatch_pet_menu_action", "payload"}, Row{"resize_pet_menu", "height"}}) {
        EXPECT_EQ(call(r.command),
                  Reply(std::unexpected(Json("invalid args `" + r.key + "` for command `" +
                                             r.command + "`: command " + r.command +
                                             " missing required key " + r.key))));
    }
    auto wrong = call("resize_pet_menu", {{"height", "tall"}});
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().get<std::string>().starts_with(
        "invalid args `height` for command `resize_pet_menu`: "));
    EXPECT_EQ(call("get_pet_menu_state"), Reply(Json::object()));
    EXPECT_FALSE(running.backend().has_window("pet-menu"));
    EXPECT_TRUE(events().empty());
}

TEST_F(PetMenuCommands, TwoOpensAtOnceBuildOneWindow) {
    // Hold the main thread so that both calls are under way before either reaches it.
    std::promise<void> release;
    auto held = release.get_future().share();
    running.app().post_to_main([held] { held.wait(); });
    auto first = std::async(std::launch::async, [this] {
        return call("open_pet_menu", {{"state", 1}});
    });
    auto second = std::async(std::launch::async, [this] {
        return call("open_pet_menu", {{"state", 2}});
    });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    EXPECT_EQ(first.get(), Reply(nullptr));
    EXPECT_EQ(second.get(), Reply(nullptr));
    auto labels = running.backend().window_labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "pet-menu"), 1);
}

}  // namespace
}  // namespace nimbalo::app
