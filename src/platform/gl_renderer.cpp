#include "platform/gl_renderer.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace nimbalo {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
    static constexpr std::array<std::string_view, 5> kNames = {
        "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"};
    const std::string name = lower(renderer);
    return std::ranges::any_of(kNames, [&](std::string_view n) { return name.contains(n); });
}

bool asks_for_software_gl(const char* value) {
    if (!value || !*value) return false;
    const std::string v = lower(value);
    return v != "0" && v != "false";
}

bool draws_in_software(const char* libgl_always_software,
                       const std::expected<std::string, std::string>& renderer) {
    if (asks_for_software_gl(libgl_always_software)) return true;
    return !renderer || is_software_renderer(*renderer);
}

}  // namespace nimbalo
