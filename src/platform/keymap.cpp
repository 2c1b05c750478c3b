#include "platform/keymap.hpp"

#include <array>
#include <utility>

namespace nimbalo {

namespace {

// (evdev code, key code): US layout positions.
constexpr std::pair<unsigned, std::uint16_t> kEvdevToKeyCode[] = {
    {30, 0},    {31, 1},  {32, 2},  {33, 3},   {35, 4},   {34, 5},    {44, 6},    {45, 7},
    {46, 8},    {47, 9},  {48, 11}, {16, 12},  {17, 13},  {18, 14},   {19, 15},   {21, 16},
    {20, 17},   {2, 18},  {3, 19},  {4, 20},   {5, 21},   {7, 22},    {6, 23},    {13, 24},
    {10, 25},   {8, 26},  {12, 27}, {9, 28},   {11, 29},  {27, 30},   {24, 31},   {22, 32},
    {26, 33},   {23, 34}, {25, 35}, {28, 36},  {38, 37},  {36, 38},   {40, 39},   {37, 40},
    {39, 41},   {43, 42}, {51, 43}, {53, 44},  {49, 45},  {50, 46},   {52, 47},   {15, 48},
    {57, 49},   {41, 50}, {14, 51}, {1, 53},   {126, 54}, {125, 55},  {42, 56},   {58, 57},
    {56, 58},   {29, 59}, {54, 60}, {100, 61}, {97, 62},  {105, 123}, {106, 124}, {108, 125},
    {103, 126},
};

constexpr std::array<std::string_view, 127> kLabels = [] {
    std::array<std::string_view, 127> t{};
    const std::pair<int, std::string_view> rows[] = {
        {0, "a"},      {1, "s"},     {2, "d"},    {3, "f"},     {4, "h"},      {5, "g"},
        {6, "z"},      {7, "x"},     {8, "c"},    {9, "v"},     {11, "b"},     {12, "q"},
        {13, "w"},     {14, "e"},    {15, "r"},   {16, "y"},    {17, "t"},     {18, "1"},
        {19, "2"},     {20, "3"},    {21, "4"},   {22, "6"},    {23, "5"},     {24, "="},
        {25, "9"},     {26, "7"},    {27, "-"},   {28, "8"},    {29, "0"},     {30, "]"},
        {31, "o"},     {32, "u"},    {33, "["},   {34, "i"},    {35, "p"},     {36, "ret"},
        {37, "l"},     {38, "j"},    {39, "'"},   {40, "k"},    {41, ";"},     {42, "\\"},
        {43, ","},     {44, "/"},    {45, "n"},   {46, "m"},    {47, "."},     {48, "tab"},
        {49, "space"}, {50, "`"},    {51, "del"}, {53, "esc"},  {54, "cmd"},   {55, "cmd"},
        {56, "shift"}, {57, "caps"}, {58, "alt"}, {59, "ctrl"}, {60, "shift"}, {61, "alt"},
        {62, "ctrl"},  {123, "←"},   {124, "→"},  {125, "↓"},   {126, "↑"},
    };
    for (auto [code, label] : rows) t[code] = label;
    return t;
}();

}  // namespace

std::uint16_t key_code_from_x11(unsigned x_keycode) {
    if (x_keycode < 8) return kUnlabelledKeyCode;
    unsigned evdev = x_keycode - 8;
    for (auto [from, to] : kEvdevToKeyCode)
        if (from == evdev) return to;
    return kUnlabelledKeyCode;
}

std::optional<std::string_view> key_label(std::uint16_t code) {
    if (code >= kLabels.size() || kLabels[code].empty()) return std::nullopt;
    return kLabels[code];
}

}  // namespace nimbalo
