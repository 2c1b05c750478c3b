#pragma once
// Devin: the desktop application's newest conversation database and the command-line agent's
// sessions database.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/readers/kit.hpp"

namespace nimbalo::ai_monitor {

struct DevinMemory {
    std::optional<std::filesystem::path> acp_path;
    Stamp acp_stamp;
    Stamp cli_stamp;
    FailedReading acp_failed, cli_failed;
    std::map<std::string, std::int64_t> acp_positions;  // conversation id -> last position
    std::map<std::string, std::int64_t> cli_chain;      // CLI conversation id -> chain node
    bool working = false;
    bool replying = false;
    std::uint64_t working_since = 0;
    std::string working_detail;
    std::string reply_text;
    std::optional<Hold> hold;
};

AiStatus read_devin_status(const ReaderInput& in, DevinMemory& memory);
inline void dismiss_devin(DevinMemory& memory) {
    memory.hold.reset();
}

}  // namespace nimbalo::ai_monitor
