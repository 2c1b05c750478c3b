#include "ai_monitor/throughput.hpp"

#include <set>

#include "ai_monitor/readers/antigravity.hpp"
#include "token_stats/throughput.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_monitor {

namespace {

std::optional<std::vector<token_stats::TurnUsage>> turns_of(std::string_view id,
                                                            const std::filesystem::path& home,
                                                            std::uint64_t since) {
    if (id == "orca") return token_stats::scan_orca_usage(home, since).turns;
    if (id == "codex") return token_stats::scan_codex_usage(home, since).turns;
    if (id == "claude") return token_stats::scan_claude_code_usage(home, since).turns;
    if (id == "antigravity")
        return token_stats::scan_antigravity_usage(home, since, orca_conversation_ids(home)).turns;
    return std::nullopt;
}

}  // namespace

void add_ai_throughput(const Places& places, std::uint64_t now, AiStatusList& list) {
    const std::uint64_t since =
        now > token_stats::kThroughputLookBackMs ? now - token_stats::kThroughputLookBackMs : 0;
    for (auto& entry : list) {
        entry.throughput.reset();
        if (entry.state != "working" && entry.state != "attention") continue;
        auto turns = turns_of(entry.id, places.home, since);
        if (!turns) continue;
        entry.throughput = token_stats::throughput_from_turns(std::move(*turns), now);
    }
}

}  // namespace nimbalo::ai_monitor
