#pragma once
// Codex: unread replies in the desktop application's state file and the newest session log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"

namespace nimbalo::ai_monitor {

struct CodexMemory {
    Stamp state_stamp;
    std::uint64_t unread = 0;
    std::optional<std::filesystem::path> log;
    Stamp log_stamp;
    bool working = false;
    std::uint64_t held_since = 0;
    std::string detail;
    NewestFileWatch logs{4, "jsonl"};  // .codex/sessions and four levels below
};

AiStatus read_codex_status(const ReaderInput& in, CodexMemory& memory);
inline void dismiss_codex(CodexMemory& memory) {
    memory.held_since = 0;
}

}  // namespace nimbalo::ai_monitor
