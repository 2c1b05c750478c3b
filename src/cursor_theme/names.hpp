#pragma once
// Which X cursor names show the cursor of each pack state.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nimbalo::cursor_theme {

struct CursorStateNames {
    std::string_view id;
    std::span<const std::string_view> names;  // registration order
};

// The 17 state ids (compared exactly), each with the X names and their usual aliases.
std::span<const CursorStateNames> cursor_state_names();
// The names of one state id (empty for the states no X theme has); none for an id that is not in
// the table.
std::optional<std::span<const std::string_view>> names_of_state(std::string_view id);

// Every name of the table once, "left_ptr" first: the names whose user cursors are backed up.
// The backup of "left_ptr" stands for the whole set.
const std::vector<std::string_view>& backup_cursor_names();
inline constexpr std::string_view kArrowName = "left_ptr";

}  // namespace nimbalo::cursor_theme
