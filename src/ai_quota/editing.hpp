#pragma once
// The changes a page may make to the quota store. Each holds the store lock from load to save,
// releases it, then returns the refreshed board.
#include <cstdint>
#include <expected>
#include <string>

#include "ai_quota/refresh.hpp"

namespace nimbalo::ai_quota {

// Stores a hand-made, edited or adopted item: replaces the stored item with the same id, else
// appends it.
std::expected<Dashboard, std::string> save_ai_quota_item_task(QuotaItem item,
                                                              std::uint64_t since_ms,
                                                              std::uint64_t now);
// Removes the items with exactly this id and keeps discovery from bringing it back.
std::expected<Dashboard, std::string> delete_ai_quota_item_task(const std::string& id,
                                                                std::uint64_t since_ms,
                                                                std::uint64_t now);
// Spends one reset card of the item and refills its quota.
std::expected<Dashboard, std::string> use_ai_reset_card_task(const std::string& id,
                                                             std::uint64_t since_ms,
                                                             std::uint64_t now);

}  // namespace nimbalo::ai_quota
