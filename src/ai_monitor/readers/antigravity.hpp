#pragma once
// Antigravity: its conversation list (SQLite) and the conversations' transcripts.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/readers/kit.hpp"

namespace nimbalo::ai_monitor {

struct AntigravityMemory {
    Stamp stamp;
    FailedReading failed;
    std::optional<Hold> hold;
    std::map<std::string, std::string> running;  // conversation id -> its text
    std::uint64_t last_working = 0;
};

AiStatus read_antigravity_status(const ReaderInput& in, AntigravityMemory& memory);
inline void dismiss_antigravity(AntigravityMemory& memory) {
    memory.hold.reset();
}

// The Antigravity conversations that Orca runs: the sub-folder names of Orca's brain folders.
std::set<std::string> orca_conversation_ids(const std::filesystem::path& home);
// The newest planner reply, else the newest user input, of a conversation's transcript.
std::optional<std::string> read_antigravity_transcript(const std::filesystem::path& folder,
                                                       std::string_view id);

}  // namespace nimbalo::ai_monitor
