#pragma once
// The discovery sources: each reads one tool's local files (only reads) and turns what it finds
// into quota entries. None fails: whatever cannot be read contributes nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_quota/records.hpp"

namespace nimbalo::ai_quota {

struct SourceLists {
    std::vector<QuotaItem> first;   // items (Tessik, Codex), local (Antigravity), recent (Claude)
    std::vector<QuotaItem> second;  // extras, others, dormant
};

// The quota-tracking tool's file.
SourceLists read_tessik_quotas(const std::filesystem::path& home, std::uint64_t now_ms);
std::string tessik_unit_label(std::string_view window_name);

// The signed-in Codex account with its latest rate limits, and the remembered history accounts.
// `usage_since_ms` is where the refresh's own token count starts: the five-hour count reads the
// logs from there too, so that both share one reading of the same files.
SourceLists read_codex_quota(const std::filesystem::path& home, std::uint64_t now_ms,
                             std::uint64_t usage_since_ms = UINT64_MAX);
// One rate-limit window of a Codex session line.
std::optional<QuotaWindow> codex_window_label(const Json& window, std::string_view default_label);

SourceLists discover_antigravity(const std::filesystem::path& home, std::uint64_t now_ms);
SourceLists discover_claude_code(const std::filesystem::path& home, std::uint64_t since_ms,
                                 std::uint64_t now_ms);
std::vector<QuotaItem> discover_cursor(const std::filesystem::path& home, std::uint64_t now_ms);
std::vector<QuotaItem> discover_workbuddy(const std::filesystem::path& home, std::uint64_t now_ms);
std::vector<QuotaItem> discover_trae(const std::filesystem::path& home, std::uint64_t now_ms);
std::vector<QuotaItem> discover_kiro(const std::filesystem::path& home, std::uint64_t now_ms);
std::vector<QuotaItem> discover_copilot(const std::filesystem::path& home, std::uint64_t now_ms);
std::vector<QuotaItem> discover_doubao(const std::filesystem::path& home, std::uint64_t now_ms);

}  // namespace nimbalo::ai_quota
