#pragma once
// DeepSeek Harness: its per-conversation state records and the growth of its session logs.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"
#include "common/json.hpp"

namespace nimbalo::ai_monitor {

struct DshStampedFile {
    std::filesystem::path path;
    Stamp stamp;
    bool operator==(const DshStampedFile&) const = default;
};

struct DshMemory {
    std::optional<DshStampedFile> record_file;
    std::optional<DshStampedFile> session_log;
    bool working = false;
    bool activity_only = false;  // a 7 s lease on a growing log rather than 90 s on the record
    std::uint64_t working_since = 0;
    std::string detail;
    std::optional<std::string> held;
    std::uint64_t held_at = 0;
    bool held_long = false;
    // conversation id -> (last turn, step sequence) last seen
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> seen_turns;
};

struct DshRecordSummary {
    std::uint64_t seq = 0;
    std::uint64_t last_turn = 0;
    bool ended = false;
    bool waiting = false;
    std::string question;
    bool pending_calls = false;
    bool running = false;
    std::string title;
    std::string prompt;
    std::string response;
};

std::optional<DshRecordSummary> summarize_dsh_record(const Json& record);

AiStatus read_deepseek_harness_status(const ReaderInput& in, DshMemory& memory);
inline void dismiss_deepseek_harness(DshMemory& memory) {
    memory.held.reset();
}

}  // namespace nimbalo::ai_monitor
