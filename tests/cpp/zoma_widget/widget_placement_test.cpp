// Corner placement of the two desktop widgets and the reuse of remembered positions.
#include "zoma_widget/widget_placement.hpp"

#include <gtest/gtest.h>

#include "shell/headless/backend.hpp"

namespace nimbalo::zoma_widget {
namespace {

using shell::LogicalPosition;
using shell::LogicalSize;
using shell::Monitor;

Monitor monitor(int x, int y, int w, int h, int top_panel, double scale) {
    Monitor m;
    m.name = "m" + std::to_string(x);
    m.position = {x, y};
    m.size = {w, h};
    m.work_position = {x, y + top_panel};
    m.work_size = {w, h - top_panel};
    m.scale_factor = scale;
    return m;
}

TEST(WidgetPlacement, CornersOfTheWorkAreaKeepEachWidgetsMargins) {
    // 1440 x 875 points at (0, 25), scale 2
    const Monitor retina = monitor(0, 0, 2880, 1800, 50, 2.0);
    // narrower and lower than the widgets: the floor offsets hold
    const Monitor tiny = monitor(0, 0, 300, 200, 0, 1.0);
    // a scale below 1 counts as 1
    const Monitor low = monitor(100, 0, 1000, 800, 0, 0.5);
    const LogicalSize full{412, 324}, compact{254, 272}, quota{420, 544};
    struct Row {
        const char* name;
        const Monitor* m;
        WidgetKind kind;
        const char* corner;
        LogicalSize size;
        double x, y;
    };
    const Row rows[] = {
        {"zoma top-right", &retina, WidgetKind::Zoma, "top-right", full, 1016, 37},
        {"zoma bottom-left", &retina, WidgetKind::Zoma, "bottom-left", full, 16, 552},
        {"zoma top-left", &retina, WidgetKind::Zoma, "top-left", full, 12, 37},
        {"zoma bottom-right compact", &retina, WidgetKind::Zoma, "bottom-right", compact,
         1440 - 254 - 12, 25 + 875 - 272 - 18},
        {"zoma unknown corner is bottom-left", &retina, WidgetKind::Zoma, "Top-Right", full, 16,
         552},
        {"quota top-right", &retina, WidgetKind::Quota, "top-right", quota, 1018, 27},
        {"quota bottom-left", &retina, WidgetKind::Quota, "bottom-left", quota, 2,
         25 + 875 - 544 - 2},
        {"quota unknown corner is top-right", &retina, WidgetKind::Quota, "", quota, 1018, 27},
        {"zoma narrow right", &tiny, WidgetKind::Zoma, "top-right", full, 12, 12},
        {"zoma low bottom-right", &tiny, WidgetKind::Zoma, "bottom-right", full, 12, 12},
        {"zoma low bottom-left", &tiny, WidgetKind::Zoma, "bottom-left", full, 16, 16},
        {"quota narrow and low", &tiny, WidgetKind::Quota, "bottom-right", quota, 2, 2},
        {"scale below one", &low, WidgetKind::Quota, "top-left", quota, 102, 2},
    };
    for (const Row& r : rows) {
        LogicalPosition p = corner_position(r.kind, widget_corner(r.kind, r.corner),
                                            logical_work_area(*r.m), r.size);
        EXPECT_DOUBLE_EQ(p.x, r.x) << r.name;
        EXPECT_DOUBLE_EQ(p.y, r.y) << r.name;
    }
}

TEST(WidgetPlacement, ARememberedPositionCountsOnlyWhenItsHeaderStripIsOnScreen) {
    // left: 1920 x 1080 at 0; right: 2560 x 1440 at 1920, scale 2 (1280 x 720 points at 960)
    const std::vector<Monitor> two = {monitor(0, 0, 1920, 1080, 0, 1.0),
                                      monitor(1920, 0, 2560, 1440, 0, 2.0)};
    const LogicalSize size{412, 324};
    struct Row {
        const char* name;
        LogicalPosition pos;
        bool visible;
    };
    const Row rows[] = {
        {"inside the first", {100, 100}, true},
        {"inside the second (points)", {1500, 300}, true},
        {"its header cut by the left edge", {-300, 100}, false},
        {"10 x 10 inside the first's bottom-right corner", {1910, 1070}, false},
        {"its header just above the top", {100, -10}, false},
        {"header on the first, the rest below every screen", {100, 1080 - 48}, true},
        {"left of every screen", {-500, 100}, false},
        {"below every screen", {100, 1200}, false},
        {"right of the second, where a third screen was", {2300, 100}, false},
        {"not a number", {std::nan(""), 100}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(visible_on_some_screen(two, r.pos, size), r.visible) << r.name;
    EXPECT_TRUE(visible_on_some_screen({}, {-9999, -9999}, size)) << "no monitor known";

    // side by side: a header across the seam is on screen, one past the lower screen's top is not
    const std::vector<Monitor> seam = {monitor(0, 0, 1920, 1080, 0, 1.0),
                                       monitor(1920, 200, 1280, 1024, 0, 1.0)};
    EXPECT_TRUE(visible_on_some_screen(seam, {1700, 500}, size));
    EXPECT_FALSE(visible_on_some_screen(seam, {1700, 150}, size));
}

TEST(WidgetPlacement, OffScreenPositionReopensInThePrimaryDefaultCorner) {
    shell::headless::HeadlessBackend b;
    b.set_monitors({monitor(0, 0, 1920, 1080, 30, 1.0), monitor(1920, 0, 1280, 1024, 0, 1.0)});
    const LogicalSize zoma{412, 324}, quota{420, 544};
    struct Row {
        const char* name;
        WidgetKind kind;
        std::optional<double> x, y;
        LogicalSize size;
        std::optional<LogicalPosition> want;
    };
    const Row rows[] = {
        {"on the second screen stays", WidgetKind::Zoma, 2000, 500, zoma,
         LogicalPosition{2000, 500}},
        {"zoma off-screen", WidgetKind::Zoma, 5000, 500, zoma,
         LogicalPosition{16, 30 + 1050 - 324 - 24}},
        {"quota off-screen", WidgetKind::Quota, -2000, -2000, quota,
         LogicalPosition{1920 - 420 - 2, 32}},
        {"nothing remembered", WidgetKind::Zoma, std::nullopt, std::nullopt, zoma, std::nullopt},
        {"only x remembered", WidgetKind::Quota, 10, std::nullopt, quota, std::nullopt},
    };
    for (const Row& r : rows) {
        auto got = remembered_position(b, r.kind, r.x, r.y, r.size);
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.name;
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->x, r.want->x) << r.name;
        EXPECT_DOUBLE_EQ(got->y, r.want->y) << r.name;
    }
}

TEST(WidgetPlacement, CornerFollowsTheMonitorOfTheReferenceWindow) {
    shell::headless::HeadlessBackend b;
    b.set_monitors({monitor(0, 0, 1920, 1080, 0, 1.0), monitor(1920, 0, 1280, 1024, 0, 1.0)});
    const LogicalSize zoma{412, 324};
    EXPECT_FALSE(place_widget(b, WidgetKind::Zoma, "top-left", zoma)) << "no window at all";

    shell::WindowDef main;
    main.label = "main";
    main.position = LogicalPosition{2500, 400};  // on the second monitor
    ASSERT_TRUE(b.create_window(main));
    auto p = place_widget(b, WidgetKind::Zoma, "top-right", zoma);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 1920 + 1280 - 412 - 12);
    EXPECT_DOUBLE_EQ(p->y, 12);

    // the widget's own window wins over `main`
    shell::WindowDef own;
    own.label = "zoma-widget";
    own.position = LogicalPosition{100, 100};
    ASSERT_TRUE(b.create_window(own));
    p = place_widget(b, WidgetKind::Zoma, "top-right", zoma);
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 1920 - 412 - 12);
}

TEST(WidgetPlacement, APlaceThatCoversAWindowMovesTheShortestWayBesideIt) {
    const WorkArea area{0, 0, 1280, 800};
    const LogicalSize quota{420, 544};
    struct Row {
        const char* name;
        LogicalPosition pos;
        LogicalSize size;
        LogicalRect avoid;
        LogicalPosition want;
    };
    const Row rows[] = {
        {"clear already", {858, 2}, quota, {300, 600, 280, 150}, {858, 2}},
        {"touching is clear", {858, 2}, quota, {600, 546, 280, 150}, {858, 2}},
        {"the pet's window under the top-right corner: to its left",
         {858, 2},
         quota,
         {976, 416, 280, 376},
         {976 - 8 - 420, 2}},
        {"to the right when that is shorter",
         {100, 100},
         {200, 200},
         {20, 0, 200, 250},
         {228, 100}},
        {"below when nothing fits beside it", {0, 0}, {100, 100}, {0, 50, 1280, 100}, {0, 158}},
        {"nowhere to go: the place stays", {0, 0}, {1000, 700}, {200, 200, 800, 500}, {0, 0}},
    };
    for (const Row& r : rows) {
        auto got = clear_of(r.pos, r.size, area, r.avoid, 8);
        EXPECT_DOUBLE_EQ(got.x, r.want.x) << r.name;
        EXPECT_DOUBLE_EQ(got.y, r.want.y) << r.name;
    }
}

TEST(WidgetPlacement, AFirstPlaceKeepsClearOfThePetWindow) {
    shell::headless::HeadlessBackend b;
    b.set_monitors({monitor(0, 0, 1280, 800, 0, 1.0)});
    const LogicalSize quota{420, 544}, zoma{412, 324};
    EXPECT_FALSE(first_place(b, WidgetKind::Quota, quota)) << "no window at all";

    // the pet's window at its first place on this screen, the pills along its top
    shell::WindowDef main;
    main.label = "main";
    main.width = 280;
    main.height = 376;
    main.position = LogicalPosition{976, 416};
    ASSERT_TRUE(b.create_window(main));
    auto q = first_place(b, WidgetKind::Quota, quota);
    ASSERT_TRUE(q);
    EXPECT_DOUBLE_EQ(q->x, 976 - 8 - 420);
    EXPECT_DOUBLE_EQ(q->y, 2);
    // the daily-usage widget's bottom-left corner is far from it
    auto z = first_place(b, WidgetKind::Zoma, zoma);
    ASSERT_TRUE(z);
    EXPECT_DOUBLE_EQ(z->x, 16);
    EXPECT_DOUBLE_EQ(z->y, 800 - 324 - 24);
}

}  // namespace
}  // namespace nimbalo::zoma_widget
