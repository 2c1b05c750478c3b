#include "cursor_theme/names.hpp"

#include <algorithm>
#include <array>

namespace nimbalo::cursor_theme {

namespace {

using N = std::string_view;
constexpr std::array<N, 5> kNormal{"left_ptr", "default", "arrow", "top_left_arrow",
                                   "context-menu"};
constexpr std::array<N, 4> kHelp{"help", "question_arrow", "whats_this", "left_ptr_help"};
constexpr std::array<N, 3> kWorking{"progress", "left_ptr_watch", "half-busy"};
constexpr std::array<N, 2> kBusy{"wait", "watch"};
constexpr std::array<N, 5> kPrecision{"crosshair", "cross", "tcross", "cell", "plus"};
constexpr std::array<N, 4> kText{"xterm", "text", "ibeam", "vertical-text"};
constexpr std::array<N, 4> kHandwriting{"pencil", "draft", "copy", "dnd-copy"};
constexpr std::array<N, 6> kUnavailable{"not-allowed", "crossed_circle", "forbidden",
                                        "no-drop",     "dnd-no-drop",    "circle"};
constexpr std::array<N, 9> kVertical{"sb_v_double_arrow", "ns-resize",   "n-resize",
                                     "s-resize",          "row-resize",  "v_double_arrow",
                                     "top_side",          "bottom_side", "size_ver"};
constexpr std::array<N, 9> kHorizontal{"sb_h_double_arrow", "ew-resize",  "e-resize",
                                       "w-resize",          "col-resize", "h_double_arrow",
                                       "left_side",         "right_side", "size_hor"};
constexpr std::array<N, 7> kDiagonal1{"nwse-resize",     "nw-resize",           "se-resize",
                                      "top_left_corner", "bottom_right_corner", "size_fdiag",
                                      "bd_double_arrow"};
constexpr std::array<N, 7> kDiagonal2{"nesw-resize",      "ne-resize",          "sw-resize",
                                      "top_right_corner", "bottom_left_corner", "size_bdiag",
                                      "fd_double_arrow"};
constexpr std::array<N, 6> kMove{"fleur", "move", "all-scroll", "size_all", "grabbing", "dnd-move"};
constexpr std::array<N, 3> kAlternate{"alias", "dnd-link", "center_ptr"};
constexpr std::array<N, 5> kLink{"pointer", "hand", "hand1", "hand2", "pointing_hand"};
// X cursor themes have no location-select or person-select cursors.
constexpr std::array<N, 0> kNone{};

const std::array<CursorStateNames, 17> kTable{{
    {"normal", kNormal},
    {"help", kHelp},
    {"working", kWorking},
    {"busy", kBusy},
    {"precision", kPrecision},
    {"text", kText},
    {"handwriting", kHandwriting},
    {"unavailable", kUnavailable},
    {"vertical", kVertical},
    {"horizontal", kHorizontal},
    {"diagonal1", kDiagonal1},
    {"diagonal2", kDiagonal2},
    {"move", kMove},
    {"alternate", kAlternate},
    {"link", kLink},
    {"pin", kNone},
    {"person", kNone},
}};

}  // namespace

std::span<const CursorStateNames> cursor_state_names() {
    return kTable;
}

std::optional<std::span<const std::string_view>> names_of_state(std::string_view id) {
    for (const auto& row : kTable)
        if (row.id == id) return row.names;
    return std::nullopt;
}

const std::vector<std::string_view>& backup_cursor_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& row : kTable)
            for (auto name : row.names)
                if (std::ranges::find(all, name) == all.end()) all.push_back(name);
        return all;
    }();
    return names;
}

}  // namespace nimbalo::cursor_theme
