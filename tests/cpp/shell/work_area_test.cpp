#include "shell/work_area.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nimbalo::shell {
namespace {

TEST(FitFrameInWorkArea, TheFrameStaysInsideTheWorkAreaAndShrinksOnlyWhereItMust) {
    struct Row {
        const char* what;
        PixelRect frame;
        int content_w, content_h;
        PixelRect work;
        int min_w, min_h;
        bool centre;
        PixelRect want;
    };
    // 1024 x 768 with a 30-pixel panel at the bottom; a title bar of 30 and borders of 1
    const PixelRect small{0, 0, 1024, 738};
    const PixelRect panel_above{0, 30, 1920, 1050};
    const PixelRect second{1920, 0, 1280, 1024};  // a monitor right of the first
    const std::vector<Row> rows = {
        {"the cursor studio centred on 1024 x 768: shorter, between the top and the panel",
         {42, 9, 942, 751}, 940, 720, small, 760, 580, true, {41, 0, 940, 707}},
        {"inside already: stays", {100, 100, 942, 751}, 940, 720, {0, 0, 1920, 1050}, 760, 580, false,
         {100, 100, 940, 720}},
        {"centred on a large area", {0, 0, 942, 751}, 940, 720, {0, 0, 1920, 1050}, 760, 580, true,
         {489, 149, 940, 720}},
        {"past the bottom: moved up", {100, 500, 942, 751}, 940, 720, {0, 0, 1920, 1050}, 760, 580,
         false, {100, 299, 940, 720}},
        {"behind a panel at the top: moved down", {100, 10, 942, 751}, 940, 720, panel_above, 760,
         580, false, {100, 30, 940, 720}},
        {"past the left edge", {-50, 100, 942, 751}, 940, 720, {0, 0, 1920, 1050}, 760, 580, false,
         {0, 100, 940, 720}},
        {"on the second monitor, past its right edge", {2500, 100, 942, 751}, 940, 720, second, 760,
         580, false, {2258, 100, 940, 720}},
        {"a work area lower than the least size: the least height, from the top",
         {0, 0, 942, 751}, 940, 720, {0, 0, 800, 500}, 760, 580, false, {0, 0, 798, 580}},
        {"no frame known (undecorated)", {10, 700, 300, 200}, 300, 200, small, 0, 0, false,
         {10, 538, 300, 200}},
        {"a least size above the size: the size", {0, 0, 302, 231}, 300, 200, {0, 0, 250, 150}, 400,
         400, false, {0, 0, 300, 200}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(fit_frame_in_work_area(r.frame, r.content_w, r.content_h, r.work, r.min_w, r.min_h,
                                         r.centre),
                  r.want)
            << r.what;
}

}  // namespace
}  // namespace nimbalo::shell
