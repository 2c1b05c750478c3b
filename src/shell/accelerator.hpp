#pragma once
// Global shortcut texts ("CommandOrControl+Shift+Q") and the lock-modifier masks a key grab has to
// cover so that the shortcut works whatever the state of Caps Lock, Num Lock and Scroll Lock.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo::shell {

enum Modifier : unsigned {
    kModCtrl = 1u << 0,
    kModShift = 1u << 1,
    kModAlt = 1u << 2,
    kModSuper = 1u << 3,
};

struct Accelerator {
    unsigned modifiers = 0;  // Modifier bits
    std::string key;         // X keysym name: "q", "F5", "space", "Page_Up"
    bool operator==(const Accelerator&) const = default;
};

// Modifier names are case-insensitive; "CommandOrControl" is Control on this platform. Exactly
// one non-modifier key, anywhere in the text.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// Every OR-combination of the three lock masks (including none), without duplicates, smallest
// first. A mask of 0 (lock key not mapped) adds nothing.
std::vector<unsigned> lock_modifier_combinations(unsigned caps_lock, unsigned num_lock,
                                                 unsigned scroll_lock);

}  // namespace nimbalo::shell
