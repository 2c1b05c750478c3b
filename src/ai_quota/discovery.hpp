#pragma once
// What other AI tools' local files say about the user's accounts. The sources are read only.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ai_quota/records.hpp"

namespace nimbalo::ai_quota {

struct Discovery {
    std::vector<QuotaItem> items;   // merged into the store (unless hidden)
    std::vector<QuotaItem> extras;  // offered to the user; merged only into stored items
};

// No source is read yet: the discovery is empty.
Discovery discover_local_quota_sources(const std::filesystem::path& home, std::uint64_t since_ms,
                                       std::uint64_t now_ms);

}  // namespace nimbalo::ai_quota
