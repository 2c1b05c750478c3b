#pragma once
// The reduced view of the quota board that agents may read: stored items only, ids replaced by a
// per-process hash, account labels masked.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace nimbalo::ai_quota {

// SipHash-c-d of `bytes` under the key (k0, k1).
std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

// "quota-" and 16 lowercase hex digits: SipHash-1-3 of the id and a 0xFF byte under a key drawn
// once per process.
std::string hash_quota_id(std::string_view id);
// The same under a given key.
std::string hash_quota_id(std::string_view id, std::uint64_t k0, std::uint64_t k1);

std::string mask_account_label(std::string_view label);

// The summary at `now_ms`: the board refreshed over the 24 hours before it; the empty summary
// without a home folder; the refresh's failure text when the store cannot be used.
std::expected<Json, std::string> build_quota_summary_at(
    const std::optional<std::filesystem::path>& home, std::uint64_t now_ms);

}  // namespace nimbalo::ai_quota
