#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace nimbalo::shell {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

unsigned modifier_bit(const std::string& name) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 12> kNames{{
        {"commandorcontrol", kModCtrl},
        {"cmdorctrl", kModCtrl},
        {"commandorctrl", kModCtrl},
        {"cmdorcontrol", kModCtrl},
        {"control", kModCtrl},
        {"ctrl", kModCtrl},
        {"shift", kModShift},
        {"alt", kModAlt},
        {"option", kModAlt},
        {"super", kModSuper},
        {"command", kModSuper},
        {"cmd", kModSuper},
    }};
    for (const auto& [n, bit] : kNames)
        if (n == name) return bit;
    return 0;
}

// Key names of shortcut texts -> X keysym names.
std::string keysym_name(std::string_view token) {
    if (token.size() == 1) {
        char c = token.front();
        if (std::isalpha(static_cast<unsigned char>(c)))
            return std::string(1, static_cast<char>(std::tolower(c)));
        if (std::isdigit(static_cast<unsigned char>(c))) return std::string(1, c);
    }
    std::string name = lower(token);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(c); })) {
        int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return {};
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kNamed{{
        {"space", "space"},         {"tab", "Tab"},       {"enter", "Return"},
        {"return", "Return"},       {"escape", "Escape"}, {"esc", "Escape"},
        {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},
        {"home", "Home"},           {"end", "End"},       {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},
        {"left", "Left"},           {"right", "Right"},   {"plus", "plus"},
        {"minus", "minus"},         {"comma", "comma"},   {"period", "period"},
        {"slash", "slash"},
    }};
    for (const auto& [n, sym] : kNamed)
        if (n == name) return std::string(sym);
    return {};
}

std::string invalid(std::string_view text, std::string_view why) {
    return "invalid shortcut \"" + std::string(text) + "\": " + std::string(why);
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    Accelerator acc;
    bool have_key = false;
    std::string_view rest = text;
    while (true) {
        auto plus = rest.find('+');
        std::string_view token = trim(rest.substr(0, plus));
        if (token.empty()) return std::unexpected(invalid(text, "empty part"));
        if (unsigned bit = modifier_bit(lower(token)); bit != 0) {
            acc.modifiers |= bit;
        } else {
            if (have_key) return std::unexpected(invalid(text, "more than one key"));
            acc.key = keysym_name(token);
            if (acc.key.empty())
                return std::unexpected(invalid(text, "unknown key \"" + std::string(token) + "\""));
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    if (!have_key) return std::unexpected(invalid(text, "no key"));
    return acc;
}

std::vector<unsigned> lock_modifier_combinations(unsigned caps_lock, unsigned num_lock,
                                                 unsigned scroll_lock) {
    const std::array<unsigned, 3> locks{caps_lock, num_lock, scroll_lock};
    std::vector<unsigned> out;
    for (unsigned pick = 0; pick < 8; ++pick) {
        unsigned mask = 0;
        for (unsigned i = 0; i < 3; ++i)
            if (pick & (1u << i)) mask |= locks[i];
        if (std::find(out.begin(), out.end(), mask) == out.end()) out.push_back(mask);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace nimbalo::shell
