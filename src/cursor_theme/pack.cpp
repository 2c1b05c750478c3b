#include "cursor_theme/pack.hpp"

#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <limits>

#include "shell/commands.hpp"

namespace nimbalo::cursor_theme {

namespace {

using Read = std::expected<void, std::string>;

using shell::args::type_mismatch;

// Readers of one object's fields; a missing key or a wrong type fails the whole payload.
struct Fields {
    const Json& object;

    const Json* find(std::string_view key) const {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }
    std::expected<const Json*, std::string> need(std::string_view key) const {
        const Json* v = find(key);
        if (!v) return std::unexpected("missing field `" + std::string(key) + "`");
        return v;
    }
    Read text(std::string_view key, std::string& out) const {
        auto v = need(key);
        if (!v) return std::unexpected(v.error());
        if (!(*v)->is_string()) return std::unexpected(type_mismatch(**v, "a string"));
        out = (*v)->get<std::string>();
        return {};
    }
    Read optional_text(std::string_view key, std::optional<std::string>& out) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return {};
        if (!v->is_string()) return std::unexpected(type_mismatch(*v, "a string"));
        out = v->get<std::string>();
        return {};
    }
    static Read u32(const Json& v, std::uint32_t& out) {
        bool whole =
            v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
        if (!whole) return std::unexpected(type_mismatch(v, "u32"));
        auto n = v.get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected("invalid value: integer `" + v.dump() + "`, expected u32");
        out = static_cast<std::uint32_t>(n);
        return {};
    }
    Read number(std::string_view key, std::uint32_t& out) const {
        auto v = need(key);
        if (!v) return std::unexpected(v.error());
        return u32(**v, out);
    }
    Read optional_number(std::string_view key, std::optional<std::uint32_t>& out) const {
        const Json* v = find(key);
        if (!v || v->is_null()) return {};
        std::uint32_t n = 0;
        if (auto r = u32(*v, n); !r) return r;
        out = n;
        return {};
    }
};

std::expected<CursorStateInput, std::string> read_state(const Json& value) {
    if (!value.is_object()) return std::unexpected(type_mismatch(value, "struct CursorStateInput"));
    Fields f{value};
    CursorStateInput s;
    Read r = f.text("id", s.id);
    if (r) r = f.text("winKey", s.winKey);
    if (r) r = f.number("hotX", s.hotX);
    if (r) r = f.number("hotY", s.hotY);
    if (r) r = f.optional_text("strip1xPng", s.strip1xPng);
    if (r) r = f.optional_text("strip2xPng", s.strip2xPng);
    if (!r) return std::unexpected(r.error());
    if (const Json* frames = f.find("framesPng")) {
        auto list = string_list_from_value(*frames);
        if (!list) return std::unexpected(list.error());
        s.framesPng = std::move(*list);
    }
    return s;
}

std::expected<CursorPackPayload, std::string> read_payload(const Json& value) {
    if (!value.is_object()) return std::unexpected(type_mismatch(value, "struct CursorPackPayload"));
    Fields f{value};
    CursorPackPayload p;
    Read r = f.text("packId", p.packId);
    if (r) r = f.text("packName", p.packName);
    if (r) r = f.text("sizeId", p.sizeId);
    if (r) r = f.number("sizePx", p.sizePx);
    if (r) r = f.optional_number("bitmapPx", p.bitmapPx);
    if (r) r = f.number("frameCount", p.frameCount);
    if (r) r = f.number("frameDurationMs", p.frameDurationMs);
    if (!r) return std::unexpected(r.error());
    auto states = f.need("states");
    if (!states) return std::unexpected(states.error());
    if (!(*states)->is_array()) return std::unexpected(type_mismatch(**states, "a sequence"));
    for (const Json& item : **states) {
        auto s = read_state(item);
        if (!s) return std::unexpected(s.error());
        p.states.push_back(std::move(*s));
    }
    return p;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::uint32_t premultiplied_argb(const png_byte* rgba) {
    std::uint32_t a = rgba[3];
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul(rgba[0]) << 16) | (mul(rgba[1]) << 8) | mul(rgba[2]);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> string_list_from_value(const Json& value) {
    if (!value.is_array()) return std::unexpected(type_mismatch(value, "a sequence"));
    std::vector<std::string> list;
    for (const Json& item : value) {
        if (!item.is_string()) return std::unexpected(type_mismatch(item, "a string"));
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::expected<CursorPackPayload, std::string> read_cursor_pack_payload(std::string_view command,
                                                                       const Json& payload) {
    auto read = read_payload(payload);
    if (!read)
        return std::unexpected("invalid args `payload` for command `" + std::string(command) +
                               "`: " + read.error());
    return read;
}

RegistrationParams registration_params(const CursorPackPayload& p) {
    RegistrationParams params;
    params.size = std::clamp<std::uint32_t>(p.sizePx, 32, 128);
    params.frame_count = std::clamp<std::uint32_t>(p.frameCount, 1, 24);
    params.delay_ms = std::clamp<std::uint32_t>(p.frameDurationMs, 30, 1000);
    params.frame_side = p.sizePx;
    return params;
}

std::expected<std::string, std::string> decode_png_base64(std::string_view text) {
    if (auto comma = text.rfind(','); comma != std::string_view::npos)
        text.remove_prefix(comma + 1);
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    auto fail = [](std::string why) { return std::unexpected("PNG Base64 解码失败: " + why); };
    if (text.size() % 4 != 0) return fail("the length is not a multiple of 4");
    std::string bytes(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        std::size_t at = end ? static_cast<std::size_t>(end - text.data()) : 0;
        return fail("invalid character at offset " + std::to_string(at));
    }
    bytes.resize(length);
    return bytes;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_dimensions(std::string_view bytes) {
    // The signature, then the IHDR chunk: length, type, width and height (big-endian).
    static constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || !bytes.starts_with(kSignature) || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | std::uint8_t(bytes[at + i]);
        return v;
    };
    return std::pair{be32(16), be32(20)};
}

std::expected<PixelImage, std::string> decode_png(std::string_view bytes) {
    // The size is judged from the header, before libpng reads it: libpng refuses a width or
    // height of 0 as an unreadable image.
    if (auto size = png_dimensions(bytes);
        size && (size->first == 0 || size->second == 0 || size->first > kMaxStripWidth ||
                 size->second > kMaxStripHeight))
        return std::unexpected(std::string("无效的指针图像尺寸"));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        png_image_free(&image);
        return std::unexpected(std::string("无法解析 PNG 图像源"));
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::unexpected(std::string("无法解码 PNG 帧"));
    }
    PixelImage out{image.width, image.height, {}};
    out.argb.resize(std::size_t(out.width) * out.height);
    for (std::size_t i = 0; i < out.argb.size(); ++i)
        out.argb[i] = premultiplied_argb(&rgba[i * 4]);
    return out;
}

std::expected<CursorImages, std::string> strip_frames(const PixelImage& strip,
                                                      const RegistrationParams& params,
                                                      std::uint32_t scale, std::uint32_t hot_x,
                                                      std::uint32_t hot_y) {
    const std::uint32_t side = strip.width;
    if (side == 0 || strip.height < side) return std::unexpected(std::string("无效的指针图像尺寸"));
    const std::uint32_t frames = std::min(params.frame_count, strip.height / side);
    CursorImages images;
    for (std::uint32_t f = 0; f < frames; ++f) {
        CursorFrame frame;
        frame.nominal_size = params.size * scale;
        frame.width = frame.height = side;
        frame.xhot = std::min(hot_x * scale, side - 1);
        frame.yhot = std::min(hot_y * scale, side - 1);
        frame.delay_ms = params.delay_ms;
        auto first = strip.argb.begin() + std::ptrdiff_t(f) * side * side;
        frame.pixels.assign(first, first + std::ptrdiff_t(side) * side);
        images.push_back(std::move(frame));
    }
    return images;
}

std::expected<CursorImages, std::string> decode_state_images(const CursorStateInput& state,
                                                             const RegistrationParams& params) {
    CursorImages images;
    std::uint32_t scale = 1;
    for (const auto* strip : {&state.strip1xPng, &state.strip2xPng}) {
        if (strip->has_value()) {
            auto bytes = decode_png_base64(**strip);
            if (!bytes) return std::unexpected(bytes.error());
            const std::uint64_t want = std::uint64_t(params.frame_side) * scale;
            if (auto size = png_dimensions(*bytes); size && size->first != want)
                return std::unexpected("状态 " + state.id + " 的精灵图宽 " +
                                       std::to_string(size->first) + "px，应为 " +
                                       std::to_string(want) + "px");
            auto pixels = decode_png(*bytes);
            if (!pixels) return std::unexpected(pixels.error());
            auto frames = strip_frames(*pixels, params, scale, state.hotX, state.hotY);
            if (!frames) return std::unexpected(frames.error());
            images.insert(images.end(), frames->begin(), frames->end());
        }
        scale = 2;
    }
    if (images.empty()) return std::unexpected("状态 " + state.id + " 缺少 macOS 精灵图数据");
    return images;
}

}  // namespace nimbalo::cursor_theme
