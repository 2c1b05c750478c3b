#pragma once
// Trae: only whether the agent's database and working folders change.
#include <cstdint>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"

namespace nimbalo::ai_monitor {

struct TraeMemory {
    Stamp stamp;
    std::uint64_t changed_at = 0;
    bool working = false;
    std::uint64_t held_since = 0;
};

AiStatus read_trae_status(const ReaderInput& in, TraeMemory& memory);
inline void dismiss_trae(TraeMemory& memory) {
    memory.held_since = 0;
}

}  // namespace nimbalo::ai_monitor
