#pragma once
// What other AI tools' local files say about the user's accounts. The sources are read only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "ai_quota/records.hpp"

namespace nimbalo::ai_quota {

struct Discovery {
    std::vector<QuotaItem> items;   // merged into the store (unless hidden)
    std::vector<QuotaItem> extras;  // offered to the user; merged only into stored items
};

// The sources the driver reads, in its order. Each returns (first list, second list) or one list;
// the real ones are the readers of ai_quota/discovery/, tests put their own in.
struct DiscoverySources {
    using Pair = std::function<std::pair<std::vector<QuotaItem>, std::vector<QuotaItem>>(
        const std::filesystem::path& home, std::uint64_t since_ms, std::uint64_t now_ms)>;
    using List = std::function<std::vector<QuotaItem>(const std::filesystem::path& home,
                                                      std::uint64_t now_ms)>;
    Pair tessik, codex, antigravity, claude_code;
    List cursor, workbuddy, trae, kiro, copilot, doubao;

    static DiscoverySources local();
};

// Tessik's items (with the Codex account and the local Antigravity session folded into its
// entries of the same account), then the other tools' accounts. A source that fails in any way
// contributes nothing; the others still count.
Discovery discover_local_quota_sources(const std::filesystem::path& home, std::uint64_t since_ms,
                                       std::uint64_t now_ms);
Discovery discover_local_quota_sources(const std::filesystem::path& home, std::uint64_t since_ms,
                                       std::uint64_t now_ms, const DiscoverySources& sources);

}  // namespace nimbalo::ai_quota
