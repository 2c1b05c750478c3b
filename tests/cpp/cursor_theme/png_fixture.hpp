#pragma once
// Small PNGs made in the test with libpng's writer, and their Base64 text.
#include <png.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nimbalo::testing {

// `pixels` in the layout of `format` (PNG_FORMAT_*); `colormap` for the colour-mapped formats.
inline std::string encode_png(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                              const void* pixels, const void* colormap = nullptr,
                              std::uint32_t colormap_entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = colormap_entries;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap)) return {};
    out.resize(size);
    return out;
}

// An RGBA strip: every pixel of frame f is `colours[f]` (R, G, B, A bytes).
inline std::string rgba_strip(std::uint32_t side, const std::vector<std::uint32_t>& colours,
                              std::uint32_t scale = 1) {
    const std::uint32_t w = side * scale;
    std::vector<std::uint8_t> px;
    for (std::uint32_t c : colours)
        for (std::uint32_t i = 0; i < w * w; ++i)
            for (int shift : {24, 16, 8, 0}) px.push_back(std::uint8_t(c >> shift));
    return encode_png(w, w * std::uint32_t(colours.size()), PNG_FORMAT_RGBA, px.data());
}

inline std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// CRC-32 of PNG chunks.
inline std::uint32_t png_crc(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// The PNG with the IHDR width and height replaced (chunk CRC fixed up).
inline std::string with_dimensions(std::string png, std::uint32_t width, std::uint32_t height) {
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (24 - 8 * i));
    };
    put(16, width);  // signature 8, length 4, "IHDR" 4
    put(20, height);
    std::uint32_t crc = png_crc(reinterpret_cast<const std::uint8_t*>(png.data()) + 12, 17);
    put(29, crc);
    return png;
}

}  // namespace nimbalo::testing
