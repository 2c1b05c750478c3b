#include "ai_monitor/readers/trae.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::uint64_t kActiveMs = 7000;
constexpr std::string_view kAgentFolders[] = {"Trae CN/ModularData/ai-agent",
                                              "Trae/ModularData/ai-agent"};
constexpr std::string_view kWatched[] = {"database.db", "database.db-wal", "command-execution",
                                         "snapshot"};

}  // namespace

AiStatus read_trae_status(const ReaderInput& in, TraeMemory& m) {
    AiStatus out = new_idle_ai_status("trae", "Trae");
    std::vector<std::filesystem::path> watched;
    for (auto folder : kAgentFolders) {
        if (auto dir = in.places.app_support(folder)) {
            for (auto entry : kWatched) watched.push_back(*dir / entry);
            out.installed = true;
        }
    }
    out.installed = out.installed || path_exists(in.places.home / ".trae-cn") ||
                    path_exists(in.places.home / ".trae");

    auto stamp = combined_file_stamp(watched);
    if (!stamp) return out;
    if (in.first_scan) {
        m.stamp = *stamp;
        return out;
    }
    if (*stamp != m.stamp) {
        m.stamp = *stamp;
        m.changed_at = in.now;
        m.working = true;
        m.held_since = 0;
    } else if (m.working && age_ms(in.now, m.changed_at) > kActiveMs) {
        m.working = false;
        m.held_since = in.now;
    }

    if (m.working) {
        out.state = "working";
        out.detail = "运行中…";
        out.updated_at = m.changed_at;
    } else if (m.held_since != 0) {
        if (!hold_within(in.now, m.held_since, kFinishedHoldMs)) {
            m.held_since = 0;
        } else if (m.held_since > in.dismissed) {
            out.state = "attention";
            out.detail = "已完成";
            out.updated_at = m.held_since;
        }
    }
    return out;
}

}  // namespace nimbalo::ai_monitor
