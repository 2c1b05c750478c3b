#pragma once
// Token usage counted from other AI tools' conversation logs (read only).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace nimbalo::token_stats {

// One conversation turn found in a tool's log.
struct TurnUsage {
    std::uint64_t ts_ms = 0;  // epoch ms of the turn's latest log line
    std::uint64_t total_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t duration_ms = 0;  // 0 when the log does not tell
    bool operator==(const TurnUsage&) const = default;
};

// One tool's usage since an instant.
struct ToolUsage {
    std::string id;                  // "orca", "antigravity", "claude" or "codex"
    std::string name;                // "Orca", "Antigravity", "Claude Code" or "Codex"
    std::uint64_t input_tokens = 0;  // without cached input
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_tokens = 0;
    std::uint64_t turns = 0;
    bool operator==(const ToolUsage&) const = default;
};

struct UsageScan {
    ToolUsage usage;
    std::vector<TurnUsage> turns;  // in no particular order
};

struct TranscriptScan {
    ToolUsage usage;
    std::vector<TurnUsage> turns;
    std::set<std::string> seen;  // every session folder name found, counted or not
};

// Today's usage over all tools: the tools with any usage, largest total first.
struct DailyUsage {
    std::uint64_t total_tokens = 0;
    std::uint64_t input_tokens = 0;
    std::uint64_t cache_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t total_turns = 0;
    std::vector<ToolUsage> tools;
    bool operator==(const DailyUsage&) const = default;
};

// Appends the ".jsonl" files below `folder` (depth 1 = the folder itself) modified at or after
// `since_ms`, in listing order.
void collect_jsonl_files(const std::filesystem::path& folder, unsigned depth,
                         std::uint64_t since_ms, std::vector<std::filesystem::path>& out);

// Orca's session `brain` folders under the home folder, in root and listing order.
std::vector<std::filesystem::path> orca_brain_dirs(const std::filesystem::path& home);

// The readers. They never fail: whatever cannot be read is skipped. Repeated calls reuse what
// earlier calls read from unchanged files and parse only bytes appended since.
TranscriptScan scan_orca_usage(const std::filesystem::path& home, std::uint64_t since_ms);
UsageScan scan_antigravity_usage(const std::filesystem::path& home, std::uint64_t since_ms,
                                 const std::set<std::string>& excluded_sessions);
UsageScan scan_claude_code_usage(const std::filesystem::path& home, std::uint64_t since_ms);
UsageScan scan_codex_usage(const std::filesystem::path& home, std::uint64_t since_ms);

// All four tools, Orca's sessions counted for Orca only.
DailyUsage scan_daily_usage(const std::filesystem::path& home, std::uint64_t since_ms);

// The body of `get_daily_ai_usage`: the empty usage without a home folder; a failed scan is a
// failure text, never an empty usage.
std::expected<DailyUsage, std::string> get_daily_ai_usage_task(std::uint64_t since_ms);

OrderedJson to_json(const ToolUsage& usage);
OrderedJson to_json(const DailyUsage& usage);

// Drops every remembered file (tests use it to compare against a scan from nothing).
void clear_usage_cache();

// What the readers remember between calls, over all tools: files, counted lines and the bytes
// holding those lines.
struct UsageCacheKept {
    std::size_t files = 0, lines = 0, bytes = 0;
};
UsageCacheKept usage_cache_kept();

}  // namespace nimbalo::token_stats
