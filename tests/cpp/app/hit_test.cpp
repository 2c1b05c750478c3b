#include "app/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbalo::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

HitGeometry window_at(double left, double top, double width, double height) {
    HitGeometry g;
    g.left = left;
    g.top = top;
    g.width = width;
    g.height = height;
    g.scale = 1;
    g.valid = true;
    return g;
}

TEST(HitMapping, GlobalPointsMapIntoTheBottomCentredStage) {
    struct Row {
        HitGeometry g;
        double x, y;
        std::optional<std::array<double, 2>> stage;
    };
    const Row rows[] = {
        {window_at(100, 50, 560, 636), 376, 380, std::array<double, 2>{276, 214}},
        {window_at(100, 50, 280, 376), 100 + 138, 50 + 116 + 107, std::array<double, 2>{276, 214}},
        // a height of 1 or less counts as 13/14 of the width: s = 1, no headroom
        {window_at(0, 0, 560, 1), 276, 214, std::array<double, 2>{276, 214}},
        {window_at(0, 0, 1, 636), 10, 10, std::nullopt},
        {HitGeometry{}, 10, 10, std::nullopt},
    };
    for (const Row& r : rows) {
        auto got = map_to_stage(r.g, r.x, r.y);
        ASSERT_EQ(got.has_value(), r.stage.has_value());
        if (got) {
            EXPECT_NEAR((*got)[0], (*r.stage)[0], 1e-9);
            EXPECT_NEAR((*got)[1], (*r.stage)[1], 1e-9);
        }
    }
}

bool in_region(const std::vector<shell::InputRect>& region, double x, double y) {
    for (const auto& r : region)
        if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height) return true;
    return false;
}

// Shapes grown by `margin` stage units: a point outside them is well clear of the pet.
HitShapes grown(const HitShapes& s, double margin) {
    HitShapes out;
    for (auto e : s.ellipses) out.ellipses.push_back({e[0], e[1], e[2] + margin, e[3] + margin});
    for (auto r : s.rects)
        out.rects.push_back({r[0] - margin, r[1] - margin, r[2] + margin, r[3] + margin});
    return out;
}

// The input region is what the X server routes by: every point of the pet must be in it (or a
// click on the pet falls through to the desktop), and the window around the pet must stay out.
TEST(HitInputRegion, CoversEveryShapePointAndLittleElse) {
    struct Row {
        const char* name;
        HitGeometry g;
        HitShapes shapes;
    };
    const Row rows[] = {
        {"full size, fallback", window_at(100, 50, 560, 636), fallback_hit_shapes()},
        {"full size, idle", window_at(100, 50, 560, 636), idle_hit_shapes()},
        {"smallest, fallback", window_at(0, 0, 196, 298), fallback_hit_shapes()},
        {"large, idle", window_at(0, 0, 1120, 1156), idle_hit_shapes()},
        {"shape past the window", window_at(0, 0, 560, 636), HitShapes{{{500, 480, 200, 200}}, {}}},
    };
    for (const Row& r : rows) {
        auto region = input_region(r.g, r.shapes);
        ASSERT_FALSE(region.empty()) << r.name;
        const auto place = *stage_placement(r.g);
        const HitShapes clear = grown(r.shapes, 8.0 / place.scale);
        for (double y = 0.5; y < r.g.height; y += 3) {
            for (double x = 0.5; x < r.g.width; x += 3) {
                auto stage = map_to_stage(r.g, r.g.left + x, r.g.top + y);
                ASSERT_TRUE(stage) << r.name;
                const bool pet = point_in_hit_shapes(r.shapes, (*stage)[0], (*stage)[1]);
                const bool near = point_in_hit_shapes(clear, (*stage)[0], (*stage)[1]);
                if (pet) {
                    EXPECT_TRUE(in_region(region, x, y)) << r.name << " " << x << "," << y;
                }
                if (!near) {
                    EXPECT_FALSE(in_region(region, x, y)) << r.name << " " << x << "," << y;
                }
            }
        }
        for (const auto& rect : region) {
            EXPECT_GE(rect.x, 0) << r.name;
            EXPECT_GE(rect.y, 0) << r.name;
            EXPECT_LE(rect.x + rect.width, r.g.width) << r.name;
            EXPECT_LE(rect.y + rect.height, r.g.height) << r.name;
        }
    }
}

TEST(HitInputRegion, UnknownGeometryOrBrokenShapesGiveNothingAndHugeShapesStayBounded) {
    EXPECT_TRUE(input_region(HitGeometry{}, fallback_hit_shapes()).empty());
    EXPECT_TRUE(
        input_region(window_at(0, 0, 560, 636), HitShapes{{{kNaN, 10, 10, 10}}, {}}).empty());
    HitShapes huge;
    for (int i = 0; i < 100; ++i) huge.ellipses.push_back({280, 260, 1e12, 1e12});
    auto region = input_region(window_at(0, 0, 560, 636), huge);
    EXPECT_LE(region.size(), 4096u);
    EXPECT_TRUE(in_region(region, 280, 300));
}

TEST(HitShapesTest, ParsingAndNormalisation) {
    using nlohmann::json;
    auto ok = parse_shape_list(nullptr);
    ASSERT_TRUE(ok && ok->empty());
    json null_value = nullptr;
    EXPECT_TRUE(parse_shape_list(&null_value)->empty());
    for (const char* bad :
         {R"([[1,2,3]])", R"([[1,2,3,"4"]])", R"({"a":1})", R"([[1,2,3,4,5]])", R"([5])"}) {
        json v = json::parse(bad);
        EXPECT_FALSE(parse_shape_list(&v).has_value()) << bad;
    }
    auto shapes = normalize_hit_shapes({{100, 100, 0, 50}, {1, 1, kNaN, 2}, {1, 1, 2, 2}},
                                       {{300, 200, 100, 50}, {kNaN, 5, 7, kNaN}});
    ASSERT_EQ(shapes.ellipses.size(), 1u);
    EXPECT_EQ(shapes.ellipses[0], (HitEllipse{1, 1, 2, 2}));
    ASSERT_EQ(shapes.rects.size(), 2u);
    EXPECT_EQ(shapes.rects[0], (HitRect{100, 50, 300, 200}));
    EXPECT_EQ(shapes.rects[1], (HitRect{7, 5, 7, 5}));
}

TEST(HitShapesTest, EllipsesThenRectsInclusiveAndNaNNeverHits) {
    HitShapes s{{{0, 0, 10, 10}}, {{20, 20, 30, 30}}};
    EXPECT_TRUE(point_in_hit_shapes(s, 10, 0));
    EXPECT_TRUE(point_in_hit_shapes(s, 30, 30));
    EXPECT_FALSE(point_in_hit_shapes(s, 31, 30));
    EXPECT_FALSE(point_in_hit_shapes(s, kNaN, 0));
}

// Window 560 x 636 at (0, 0): stage = global point - (0, 116).
struct Step {
    const char* what;
    std::function<void(HitState&)> act;
    double x, y;  // stage point
    std::optional<bool> expected;
};

TEST(HitState, RulePriority) {
    HitState st;
    const Step steps[] = {
        {"geometry unknown: nothing changes", [](HitState&) {}, 276, 214, std::nullopt},
        {"default ellipse while not live: hit takes the pointer",
         [](HitState& s) { s.set_geometry(window_at(0, 0, 560, 636)); }, 250, 204, false},
        {"same result: no window call", [](HitState&) {}, 251, 204, std::nullopt},
        {"not live: (50,480) misses the default ellipse", [](HitState&) {}, 50, 480, true},
        {"live with no shapes: the fallback rectangle hits",
         [](HitState& s) { s.set_shapes({}, true); }, 50, 480, false},
        {"locked: nothing changes", [](HitState& s) { s.set_locked(true); }, 1000, 1000,
         std::nullopt},
        {"unlocked and far away: click-through", [](HitState& s) { s.set_locked(false); }, 1000,
         1000, true},
        {"menu open: any mappable point takes the pointer",
         [](HitState& s) { s.set_menu_open(true); }, 5000, 5000, false},
        {"menu closed, button held: keeps taking the pointer",
         [](HitState& s) {
             s.set_menu_open(false);
             s.set_button_held(true);
         },
         5000, 5000, std::nullopt},
        {"released outside: click-through", [](HitState& s) { s.set_button_held(false); }, 5000,
         5000, true},
        {"rects only: tested alone",
         [](HitState& s) {
             s.set_shapes({{}, {{0, 0, 10, 10}}}, true);
         },
         5, 5, false},
    };
    for (const Step& step : steps) {
        step.act(st);
        EXPECT_EQ(st.update(step.x, step.y + 116), step.expected) << step.what;
    }
}

TEST(HitState, ButtonHeldSwitchesFromClickThroughOnce) {
    HitState st;
    st.set_button_held(true);
    EXPECT_EQ(st.update(0, 0), false);  // even before the geometry is known
    EXPECT_EQ(st.update(0, 0), std::nullopt);
}

}  // namespace
}  // namespace nimbalo::app
