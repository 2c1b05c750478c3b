#pragma once
// What Orca's command-line tool answers: its worktrees with their agents and linked work items,
// and the items of a bot, as plain lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace nimbalo::ai_monitor {

struct OrcaItem {
    std::string key;
    std::string title;
    std::string note;
    std::uint64_t updated_at = 0;
    bool operator==(const OrcaItem&) const = default;
};

struct OrcaWaitItem {
    std::string key;
    std::string text;
    std::uint64_t updated_at = 0;
    bool operator==(const OrcaWaitItem&) const = default;
};

struct OrcaSnapshot {
    std::vector<OrcaItem> working_items;
    std::vector<OrcaItem> waiting;
    std::vector<OrcaItem> unread;
    std::vector<OrcaWaitItem> needs_you;
    std::vector<std::string> bots;
};

std::optional<OrcaSnapshot> parse_orca_worktrees(std::string_view text);
std::optional<std::vector<OrcaWaitItem>> parse_orca_bot_items(std::string_view text);

bool is_needs_you_status(std::string_view text);
bool is_orca_attention_word(std::string_view text);
bool is_orca_working_word(std::string_view text);
// The question an item asks, cleaned; empty when none.
std::string orca_question_text(const Json& item);

}  // namespace nimbalo::ai_monitor
