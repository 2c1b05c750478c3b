#pragma once
// A cursor pack as the studio page sends it, and its strips turned into cursor frames.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "cursor_theme/registry.hpp"

namespace nimbalo::cursor_theme {

struct CursorStateInput {
    std::string id;
    std::string winKey;
    std::uint32_t hotX = 0, hotY = 0;
    std::optional<std::string> strip1xPng, strip2xPng;
    std::vector<std::string> framesPng;
};

struct CursorPackPayload {
    std::string packId, packName, sizeId;
    std::uint32_t sizePx = 0;
    std::optional<std::uint32_t> bitmapPx;
    std::uint32_t frameCount = 0;
    std::uint32_t frameDurationMs = 0;
    std::vector<CursorStateInput> states;
};

// Reads the `payload` argument strictly; the failure is the shell's argument error text.
std::expected<CursorPackPayload, std::string> read_cursor_pack_payload(std::string_view command,
                                                                       const Json& payload);

// A list of strings, or the reader's type error.
std::expected<std::vector<std::string>, std::string> string_list_from_value(const Json& value);

// The same for every name of one apply.
struct RegistrationParams {
    std::uint32_t size = 0;         // sizePx raised to 32, capped at 128
    std::uint32_t frame_count = 0;  // 0 becomes 1, more than 24 becomes 24
    std::uint32_t delay_ms = 0;     // frameDurationMs raised to 30, capped at 1000
    std::uint32_t frame_side = 0;   // sizePx as sent: the width of a 1x strip (2x: twice that)
};
RegistrationParams registration_params(const CursorPackPayload& payload);

// Base64 (the part after the last ",", outer whitespace trimmed, padding required) to bytes, or
// "PNG Base64 解码失败: {}".
std::expected<std::string, std::string> decode_png_base64(std::string_view text);

// A decoded PNG: premultiplied ARGB, row by row.
struct PixelImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};
// Largest accepted strip: 512 pixels wide, 24 frames of 512 pixels high.
inline constexpr std::uint32_t kMaxStripWidth = 512;
inline constexpr std::uint32_t kMaxStripHeight = 24 * 512;
// Any PNG colour model and bit depth, normalised; fails with the texts of a bad image.
std::expected<PixelImage, std::string> decode_png(std::string_view bytes);

// Width and height from a PNG's header, without decoding it; none when it is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(std::string_view bytes);

// The frames of one vertical strip (square frames, frame 0 at the top): at most `frame_count`,
// fewer when the strip holds fewer. `scale` 2 marks the 2x strip (nominal size and hot spot
// doubled).
std::expected<CursorImages, std::string> strip_frames(const PixelImage& strip,
                                                      const RegistrationParams& params,
                                                      std::uint32_t scale, std::uint32_t hot_x,
                                                      std::uint32_t hot_y);

// Both strips of one state decoded into one cursor (1x frames first), or the failure text. A
// strip of another width than the size asks for is refused before it is decoded.
std::expected<CursorImages, std::string> decode_state_images(const CursorStateInput& state,
                                                             const RegistrationParams& params);

}  // namespace nimbalo::cursor_theme
