#include "app/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbalo::app {
namespace {

TEST(PetWindowSize, ScaleIsClampedAndHalvesRoundAwayFromZero) {
    struct Row {
        double scale, width, height;
    };
    const Row rows[] = {
        {1.0, 560, 636},
        {0.35, 196, 298},
        {2.0, 1120, 1156},
        {5.0, 1120, 1156},
        {0.1, 196, 298},
        {0.5, 280, 376},
        // 560 * 0.65 = 364, 520 * 0.65 = 338
        {0.65, 364, 454},
        {std::numeric_limits<double>::quiet_NaN(), 560, 636},
    };
    for (const Row& r : rows) {
        auto size = pet_window_size(r.scale);
        EXPECT_EQ(size.width, r.width) << r.scale;
        EXPECT_EQ(size.height, r.height) << r.scale;
    }
}

TEST(AutoPetScale, NearestStepWithTiesToTheSmallerOne) {
    struct Row {
        double w, h, expected;
    };
    const Row rows[] = {
        {1440, 875, 0.5},
        {1920, 1055, 0.65},
        {2560, 1415, 0.8},
        {3840, 2100, 1.0},
        {300, 200, 0.4},
        // a = 0.575 exactly between 0.5 and 0.65: the smaller step
        {0.575 * 560 / 0.22, 100000, 0.5},
        {std::numeric_limits<double>::quiet_NaN(), 1055, 0.65},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.65},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(auto_pet_scale(r.w, r.h), r.expected) << r.w << "x" << r.h;
}

TEST(FirstPetPlacement, BottomRightOfTheWorkArea) {
    struct Row {
        int x, y, w, h;
        double f;
        double scale, width, height, left, top;
    };
    const Row rows[] = {
        {0, 25, 1440, 875, 1.0, 0.5, 280, 376, 1136, 516},
        {0, 25, 1920, 1055, 1.0, 0.65, 364, 454, 1532, 618},
        {1440, 0, 2560, 1415, 1.0, 0.8, 448, 532, 3528, 875},
        {0, 0, 3840, 2100, 1.0, 1.0, 560, 636, 3256, 1456},
        {0, 0, 300, 200, 1.0, 0.4, 224, 324, 52, 8},
        // physical pixels at scale 2 become logical points
        {0, 50, 2880, 1750, 2.0, 0.5, 280, 376, 1136, 516},
        // a scale factor below 1 counts as 1
        {0, 25, 1440, 875, 0.5, 0.5, 280, 376, 1136, 516},
    };
    for (const Row& r : rows) {
        shell::Monitor m;
        m.work_position = {r.x, r.y};
        m.work_size = {r.w, r.h};
        m.scale_factor = r.f;
        auto p = first_pet_placement(m);
        EXPECT_DOUBLE_EQ(p.scale, r.scale) << r.w;
        EXPECT_EQ(p.size.width, r.width) << r.w;
        EXPECT_EQ(p.size.height, r.height) << r.w;
        EXPECT_EQ(p.position.x, r.left) << r.w;
        EXPECT_EQ(p.position.y, r.top) << r.w;
    }
}

}  // namespace
}  // namespace nimbalo::app
