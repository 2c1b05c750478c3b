#pragma once
// Claude Code: the newest conversation log under ~/.claude/projects.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"

namespace nimbalo::ai_monitor {

struct ClaudeMemory {
    std::optional<std::filesystem::path> log;
    Stamp log_stamp;
    bool working = false;
    std::uint64_t held_since = 0;
    std::string detail;
    NewestFileWatch logs{2, "jsonl"};  // .claude/projects and two levels below
};

AiStatus read_claude_status(const ReaderInput& in, ClaudeMemory& memory);
inline void dismiss_claude(ClaudeMemory& memory) {
    memory.held_since = 0;
}

}  // namespace nimbalo::ai_monitor
