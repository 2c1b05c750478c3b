#pragma once
// The quota board's refresh (merge discovery and today's tokens into the store, apply elapsed
// windows and cooldowns) and its order.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ai_quota/discovery.hpp"
#include "ai_quota/recommendation.hpp"
#include "ai_quota/records.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {

struct Dashboard {
    std::uint64_t now_ms = 0;
    std::vector<QuotaItem> items;  // board order
    std::vector<QuotaItem> discovered_extras;
    QuotaRecommendation recommendation;
    WidgetPrefs widget;
};

// The body of `get_ai_quotas`: the empty board without a home folder, else the refresh.
std::expected<Dashboard, std::string> get_ai_quotas_task(std::uint64_t since_ms,
                                                         std::uint64_t now_ms);
// Reads discovery and today's usage (without the lock), then merges under the store lock.
// The caller must not hold the lock.
std::expected<Dashboard, std::string> refresh_quotas(const std::filesystem::path& home,
                                                     std::uint64_t since_ms, std::uint64_t now_ms);
// The part of the refresh that runs under the store lock, given what was read before it.
std::expected<Dashboard, std::string> merge_into_store(const std::filesystem::path& home,
                                                       std::uint64_t now_ms, Discovery discovery,
                                                       const token_stats::DailyUsage& usage);

void merge_discovered_item(QuotaItem& stored, QuotaItem&& discovered);

std::uint64_t cycle_ms(std::string_view cycle);
// The earliest future reset, credit expiry or usable card expiry; 0 when none.
std::uint64_t next_deadline_ms(const QuotaItem& item, std::uint64_t now_ms);
std::string format_countdown(std::uint64_t ms);
// Board order: a strict weak order (a NaN percentage sorts after every number).
bool compare_quota_items(const QuotaItem& a, const QuotaItem& b, std::uint64_t now_ms);
// Stable sort into board order.
void sort_quota_items(std::vector<QuotaItem>& items, std::uint64_t now_ms);

}  // namespace nimbalo::ai_quota
