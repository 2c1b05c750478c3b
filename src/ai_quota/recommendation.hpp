#pragma once
// Which account to use now, and why: a pure function of the board and the time.
#include <cstdint>
#include <string>
#include <vector>

#include "ai_quota/records.hpp"

namespace nimbalo::ai_quota {

struct QuotaRecommendation {
    std::string primary_id;
    std::string primary_name;
    std::string urgency;  // "urgent", "good" or "low"
    std::string headline;
    std::string reason;
    std::string secondary_tip;
    bool operator==(const QuotaRecommendation&) const = default;
};

// `items` in board order.
QuotaRecommendation build_quota_recommendation(const std::vector<QuotaItem>& items,
                                               std::uint64_t now_ms);

}  // namespace nimbalo::ai_quota
