#pragma once
// The two Doubao desktop applications: their chat databases, IndexedDB logs, front-end log
// and agent log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ai_monitor/reader.hpp"
#include "ai_monitor/reading.hpp"

namespace nimbalo::ai_monitor {

struct DoubaoStampedFile {
    std::filesystem::path path;
    Stamp stamp;
    bool operator==(const DoubaoStampedFile&) const = default;
};

struct DoubaoMemory {
    std::string detail;
    std::optional<DoubaoStampedFile> frontend_log;
    std::optional<DoubaoStampedFile> agent_log;
    Stamp data_stamp;
    bool working = false;
    std::uint64_t working_since = 0;
    std::optional<std::string> held;
    std::uint64_t held_at = 0;
    bool held_long = false;
    bool badge_seen = false;
    std::uint64_t unread_total = 0;
    std::uint64_t interaction_count = 0;
};

struct DoubaoApp {
    std::string_view id;
    std::string_view name;
    std::string_view folder;  // the application's own data folder name
};
inline constexpr DoubaoApp kDoubao{"doubao", "豆包", "Doubao"};
inline constexpr DoubaoApp kDoubaoWork{"doubao_work", "豆包工作", "DoubaoWork"};

// Markers of the front-end log's tail.
struct DoubaoFrontendMarkers {
    bool badge_seen = false;
    std::uint64_t unread_total = 0;
    std::uint64_t interaction_count = 0;
    bool running_task = false;
};
DoubaoFrontendMarkers doubao_frontend_markers(std::string_view tail);
// A call of the agent that is not one of its routine environment checks.
bool doubao_agent_active(std::string_view tail);

AiStatus read_doubao_status(const DoubaoApp& app, const ReaderInput& in, DoubaoMemory& memory);
inline void dismiss_doubao(DoubaoMemory& memory) {
    memory.held.reset();
}

}  // namespace nimbalo::ai_monitor
