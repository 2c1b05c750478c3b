#pragma once
// Keys by physical position: X11 keycodes (evdev + 8) to the pet's key codes, whose numbering
// follows the classic Apple virtual key codes, and the label of each key code.
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbalo {

// A code with no label: its key events are discarded.
inline constexpr std::uint16_t kUnlabelledKeyCode = 0xFFFF;

std::uint16_t key_code_from_x11(unsigned x_keycode);
std::optional<std::string_view> key_label(std::uint16_t code);

}  // namespace nimbalo
