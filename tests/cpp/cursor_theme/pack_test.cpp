#include "cursor_theme/pack.hpp"

#include <gtest/gtest.h>

#include "cursor_theme/png_fixture.hpp"

namespace nimbalo::cursor_theme {
namespace {

Json state_json(std::string id = "normal") {
    return Json{{"id", id},
                {"winKey", "Arrow"},
                {"hotX", 5},
                {"hotY", 4},
                {"strip1xPng", "AAAA"},
                {"strip2xPng", nullptr},
                {"framesPng", Json::array()}};
}

Json payload_json() {
    return Json{{"packId", "capybara"},   {"packName", "水豚噜噜"},
                {"sizeId", "md"},         {"sizePx", 64},
                {"bitmapPx", 64},         {"frameCount", 8},
                {"frameDurationMs", 135}, {"states", Json::array({state_json()})}};
}

TEST(CursorPack, PayloadReadingRefusesAnotherShape) {
    auto good = read_cursor_pack_payload("apply_cursor_pack", payload_json());
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->sizePx, 64u);
    ASSERT_EQ(good->states.size(), 1u);
    EXPECT_EQ(good->states[0].hotX, 5u);
    EXPECT_FALSE(good->states[0].strip2xPng);

    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        const char* reason;  // expected after the argument prefix
    };
    const Row rows[] = {
        {"missing packId", [](Json& p) { p.erase("packId"); }, "missing field `packId`"},
        {"negative size", [](Json& p) { p["sizePx"] = -1; },
         "invalid type: integer `-1`, expected u32"},
        {"fractional size", [](Json& p) { p["sizePx"] = 64.5; },
         "invalid type: floating point `64.5`, expected u32"},
        {"size above u32", [](Json& p) { p["sizePx"] = 4294967296ull; },
         "invalid value: integer `4294967296`, expected u32"},
        {"bitmapPx text", [](Json& p) { p["bitmapPx"] = "64"; },
         "invalid type: string \"64\", expected u32"},
        {"states not a list", [](Json& p) { p["states"] = Json::object(); },
         "invalid type: map, expected a sequence"},
        {"framesPng of numbers", [](Json& p) { p["states"][0]["framesPng"] = Json::array({1}); },
         "invalid type: integer `1`, expected a string"},
        {"state without hotY", [](Json& p) { p["states"][0].erase("hotY"); },
         "missing field `hotY`"},
        {"strip of a number", [](Json& p) { p["states"][0]["strip1xPng"] = 7; },
         "invalid type: integer `7`, expected a string"},
    };
    for (const Row& r : rows) {
        Json p = payload_json();
        r.change(p);
        auto read = read_cursor_pack_payload("apply_cursor_pack", p);
        ASSERT_FALSE(read) << r.name;
        EXPECT_EQ(
            read.error(),
            std::string("invalid args `payload` for command `apply_cursor_pack`: ") + r.reason)
            << r.name;
    }
    // Optional keys may be missing or null.
    Json p = payload_json();
    p.erase("bitmapPx");
    p["states"][0].erase("framesPng");
    p["states"][0].erase("strip2xPng");
    EXPECT_TRUE(read_cursor_pack_payload("apply_cursor_pack", p));
}

TEST(CursorPack, RegistrationParameterClamps) {
    struct Row {
        std::uint32_t size, frames, ms;
        RegistrationParams want;
    };
    const Row rows[] = {
        {16, 0, 0, {32, 1, 30}},
        {64, 8, 135, {64, 8, 135}},
        {200, 30, 5000, {128, 24, 1000}},
        {128, 24, 10, {128, 24, 30}},
    };
    for (const Row& r : rows) {
        CursorPackPayload p;
        p.sizePx = r.size;
        p.frameCount = r.frames;
        p.frameDurationMs = r.ms;
        RegistrationParams got = registration_params(p);
        EXPECT_EQ(got.frame_side, r.size) << "the strips' width is the size as sent";
        EXPECT_EQ(got.size, r.want.size) << r.size;
        EXPECT_EQ(got.frame_count, r.want.frame_count) << r.frames;
        EXPECT_EQ(got.delay_ms, r.want.delay_ms) << r.ms;
    }
}

TEST(CursorPack, Base64Table) {
    struct Row {
        const char* text;
        const char* bytes;  // nullptr: refused
    };
    const Row rows[] = {
        {"aGk=", "hi"},       {"data:image/png;base64,aGk=", "hi"},
        {"  aGk=\r\n", "hi"}, {"aGlo", "hih"},
        {"aG k=", nullptr},   {"aGk", nullptr},
        {"aGk*", nullptr},    {"", ""},
    };
    for (const Row& r : rows) {
        auto got = decode_png_base64(r.text);
        if (r.bytes == nullptr) {
            ASSERT_FALSE(got) << r.text;
            EXPECT_TRUE(got.error().starts_with("PNG Base64 解码失败: ")) << got.error();
        } else {
            ASSERT_TRUE(got) << r.text;
            EXPECT_EQ(*got, r.bytes);
        }
    }
}

TEST(CursorPack, EveryColourModelNormalisesToPremultipliedArgb) {
    // Two pixels: opaque red, and half-transparent white.
    const std::uint8_t rgba[] = {255, 0, 0, 255, 255, 255, 255, 128};
    const std::uint16_t rgba16[] = {65535, 0,     0,     65535,
                                    32896, 32896, 32896, 32896};  // premultiplied
    const std::uint8_t palette[] = {255, 0, 0, 255, 255, 255, 255, 128};
    const std::uint8_t indices[] = {0, 1};
    const std::uint8_t gray_alpha[] = {255, 255, 255, 128};

    const std::vector<std::uint32_t> want = {0xffff0000u, 0x80808080u};
    struct Row {
        const char* name;
        std::string png;
        std::vector<std::uint32_t> want;
    };
    const Row rows[] = {
        {"8-bit RGBA", testing::encode_png(2, 1, PNG_FORMAT_RGBA, rgba), want},
        {"palette with alpha",
         testing::encode_png(2, 1, PNG_FORMAT_RGBA_COLORMAP, indices, palette, 2), want},
        {"gray with alpha",
         testing::encode_png(1, 2, PNG_FORMAT_GA, gray_alpha),
         {0xffffffffu, 0x80808080u}},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.png.empty()) << r.name;
        auto image = decode_png(r.png);
        ASSERT_TRUE(image) << r.name << ": " << image.error();
        EXPECT_EQ(image->argb, r.want) << r.name;
    }
    // 16-bit linear input comes out as the same 8-bit sRGB colours, near enough.
    auto deep = decode_png(testing::encode_png(2, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, rgba16));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->argb[0], 0xffff0000u);
    EXPECT_EQ(deep->argb[1] >> 24, 0x80u);
}

TEST(CursorPack, BadImagesGiveTheirTexts) {
    const std::uint8_t rgba[16] = {};
    const std::string small = testing::encode_png(2, 2, PNG_FORMAT_RGBA, rgba);
    ASSERT_FALSE(small.empty());
    struct Row {
        const char* name;
        std::string bytes;
        const char* text;
    };
    const Row rows[] = {
        {"not a PNG", "GIF89a....", "无法解析 PNG 图像源"},
        {"truncated data", small.substr(0, small.size() - 20), "无法解码 PNG 帧"},
        {"height 0", testing::with_dimensions(small, 2, 0), "无效的指针图像尺寸"},
        {"width 0", testing::with_dimensions(small, 0, 2), "无效的指针图像尺寸"},
        {"huge dimensions", testing::with_dimensions(small, 30000, 30000), "无效的指针图像尺寸"},
        {"beyond what libpng reads", testing::with_dimensions(small, 2, 0x80000000u),
         "无效的指针图像尺寸"},
        {"too wide", testing::with_dimensions(small, kMaxStripWidth + 1, 2), "无效的指针图像尺寸"},
        {"too high", testing::with_dimensions(small, 2, kMaxStripHeight + 1), "无效的指针图像尺寸"},
    };
    for (const Row& r : rows) {
        auto image = decode_png(r.bytes);
        ASSERT_FALSE(image) << r.name;
        EXPECT_EQ(image.error(), r.text) << r.name;
    }
}

TEST(CursorPack, StripsAreCutIntoSquareFrames) {
    CursorStateInput state;
    state.id = "normal";
    state.hotX = 5;
    state.hotY = 4;
    state.strip1xPng =
        testing::base64(testing::rgba_strip(4, {0xff0000ffu, 0x00ff00ffu, 0x0000ffffu}));
    state.strip2xPng =
        testing::base64(testing::rgba_strip(4, {0xff0000ffu, 0x00ff00ffu, 0x0000ffffu}, 2));
    RegistrationParams params{32, 2, 135, 4};
    auto images = decode_state_images(state, params);
    ASSERT_TRUE(images) << images.error();
    ASSERT_EQ(images->size(), 4u);  // two frames of each strip, 1x first
    EXPECT_EQ((*images)[0].width, 4u);
    EXPECT_EQ((*images)[0].nominal_size, 32u);
    EXPECT_EQ((*images)[0].pixels.front(), 0xffff0000u);
    EXPECT_EQ((*images)[1].pixels.front(), 0xff00ff00u);
    EXPECT_EQ((*images)[1].delay_ms, 135u);
    EXPECT_EQ((*images)[2].width, 8u);
    EXPECT_EQ((*images)[2].nominal_size, 64u);
    EXPECT_EQ((*images)[2].xhot, 7u);  // 10, kept inside the 8-pixel frame
    EXPECT_EQ((*images)[2].yhot, 7u);
    EXPECT_EQ((*images)[0].yhot, 3u);

    // A strip that holds fewer frames than announced gives the frames it has.
    params.frame_count = 24;
    auto fewer = decode_state_images(state, params);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->size(), 6u);

    CursorStateInput only2x = state;
    only2x.strip1xPng.reset();
    auto two = decode_state_images(only2x, params);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->front().width, 8u);

    CursorStateInput none;
    none.id = "busy";
    auto missing = decode_state_images(none, params);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "状态 busy 缺少 macOS 精灵图数据");

    // A strip of another width than the size (twice the size for 2x) is refused unread: its
    // header alone says so, however large it claims to be.
    const std::string red = testing::rgba_strip(4, {0xff0000ffu});
    struct Width {
        const char* name;
        std::string strip1x, strip2x;
        const char* error;  // nullptr: accepted
    };
    const Width widths[] = {
        {"1x and 2x as asked", red, testing::rgba_strip(4, {0xff0000ffu}, 2), nullptr},
        {"1x twice as wide", testing::rgba_strip(8, {0xff0000ffu}), "", "状态 normal 的精灵图宽 8px，应为 4px"},
        {"2x as wide as 1x", red, red, "状态 normal 的精灵图宽 4px，应为 8px"},
        {"a huge strip", testing::with_dimensions(red, 512, 12288), "",
         "状态 normal 的精灵图宽 512px，应为 4px"},
        {"a strip of height 0", testing::with_dimensions(red, 4, 0), "", "无效的指针图像尺寸"},
    };
    for (const Width& w : widths) {
        CursorStateInput s = state;
        s.strip1xPng = testing::base64(w.strip1x);
        s.strip2xPng = w.strip2x.empty() ? std::nullopt : std::optional(testing::base64(w.strip2x));
        auto got = decode_state_images(s, RegistrationParams{32, 8, 135, 4});
        if (!w.error) {
            EXPECT_TRUE(got) << w.name << ": " << got.error();
        } else {
            ASSERT_FALSE(got) << w.name;
            EXPECT_EQ(got.error(), w.error) << w.name;
        }
    }

    CursorStateInput flat = state;  // wider than high: no square frame
    const std::uint8_t px[4 * 2 * 4] = {};
    flat.strip1xPng = testing::base64(testing::encode_png(4, 2, PNG_FORMAT_RGBA, px));
    auto bad = decode_state_images(flat, params);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "无效的指针图像尺寸");
}

}  // namespace
}  // namespace nimbalo::cursor_theme
