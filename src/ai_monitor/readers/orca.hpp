#pragma once
// Orca: its worktrees, agents and bots as its command-line tool lists them, asked only while
// Orca shows signs of life.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/readers/kit.hpp"
#include "ai_monitor/readers/orca_snapshot.hpp"

namespace nimbalo::ai_monitor {

struct OrcaMemory {
    std::uint64_t last_cli_run = 0;  // 0 = never
    Stamp last_stamp;
    bool last_poll_ok = false;
    std::uint64_t last_bot_poll = 0;  // 0 = never
    std::vector<OrcaWaitItem> bot_items;
    // Each bot's items at its last answer, and the bot to ask first when the previous pass
    // ran out of time.
    std::vector<std::pair<std::string, std::vector<OrcaWaitItem>>> bot_answers;
    std::string next_bot;
    std::map<std::string, OrcaItem> running;
    std::uint64_t last_working = 0;
    std::string working_detail;
    std::map<std::string, std::uint64_t> seen_unread;
    std::string waiting_signature;
    std::string acknowledged_signature;
    std::optional<Hold> hold;
    bool primed = false;  // a usable listing has been seen since start
};

// Time that the bot listings of one scan may take together.
inline constexpr std::chrono::milliseconds kOrcaBotPassBudget{4000};

AiStatus read_orca_status(const ReaderInput& in, OrcaMemory& memory);
// The decision once the tool and the folder stamp are known.
AiStatus read_orca_status(const ReaderInput& in, OrcaMemory& memory,
                          const std::optional<std::filesystem::path>& tool,
                          const std::optional<Stamp>& stamp);
std::optional<Stamp> orca_folder_stamp(const std::vector<std::filesystem::path>& dirs);
std::string orca_working_text(const std::vector<OrcaItem>& items);

inline void dismiss_orca(OrcaMemory& memory) {
    memory.hold.reset();
    if (!memory.waiting_signature.empty()) memory.acknowledged_signature = memory.waiting_signature;
}

}  // namespace nimbalo::ai_monitor
