#pragma once
// WorkBuddy: the newest conversations of its SQLite database.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/readers/kit.hpp"

namespace nimbalo::ai_monitor {

struct WorkBuddyMemory {
    Stamp stamp;
    FailedReading failed;
    std::optional<Hold> hold;
    std::map<std::string, std::string> running;  // conversation id -> title
    std::map<std::string, std::int64_t> unread;  // conversation id -> unread count
    std::uint64_t last_working = 0;
};

AiStatus read_workbuddy_status(const ReaderInput& in, WorkBuddyMemory& memory);
inline void dismiss_workbuddy(WorkBuddyMemory& memory) {
    memory.hold.reset();
}

}  // namespace nimbalo::ai_monitor
