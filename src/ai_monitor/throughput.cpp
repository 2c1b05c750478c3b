#include "ai_monitor/throughput.hpp"

#include <dirent.h>

#include <set>

#include "token_stats/throughput.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_monitor {

namespace {

// Antigravity conversations that belong to Orca: the folder names inside Orca's brain folders.
std::set<std::string> orca_conversation_ids(const std::filesystem::path& home) {
    std::set<std::string> ids;
    for (const auto& brain : token_stats::orca_brain_dirs(home)) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(brain, ec))
            if (entry.is_directory(ec)) ids.insert(entry.path().filename().string());
    }
    return ids;
}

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
