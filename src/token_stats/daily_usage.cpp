#include <algorithm>

#include "common/clock.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::token_stats {

DailyUsage scan_daily_usage(const std::filesystem::path& home, std::uint64_t since_ms) {
    // Orca first: a session Orca ran is counted for Orca only.
    TranscriptScan orca = scan_orca_usage(home, since_ms);
    UsageScan antigravity = scan_antigravity_usage(home, since_ms, orca.seen);
    UsageScan claude = scan_claude_code_usage(home, since_ms);
    UsageScan codex = scan_codex_usage(home, since_ms);

    DailyUsage daily;
    for (ToolUsage* tool : {&antigravity.usage, &orca.usage, &claude.usage, &codex.usage}) {
        if (tool->turns == 0 && tool->total_tokens == 0) continue;
        daily.tools.push_back(std::move(*tool));
    }
    std::stable_sort(
        daily.tools.begin(), daily.tools.end(),
        [](const ToolUsage& a, const ToolUsage& b) { return a.total_tokens > b.total_tokens; });
    for (const auto& tool : daily.tools) {
        daily.total_tokens = saturating_add(daily.total_tokens, tool.total_tokens);
        daily.input_tokens = saturating_add(daily.input_tokens, tool.input_tokens);
        daily.cache_tokens = saturating_add(daily.cache_tokens, tool.cache_tokens);
        daily.output_tokens = saturating_add(daily.output_tokens, tool.output_tokens);
        daily.total_turns = saturating_add(daily.total_turns, tool.turns);
    }
    return daily;
}

OrderedJson to_json(const ToolUsage& usage) {
    OrderedJson out = OrderedJson::object();
    out["id"] = usage.id;
    out["name"] = usage.name;
    out["input_tokens"] = usage.input_tokens;
    out["cache_tokens"] = usage.cache_tokens;
    out["output_tokens"] = usage.output_tokens;
    out["total_tokens"] = usage.total_tokens;
    out["turns"] = usage.turns;
    return out;
}

OrderedJson to_json(const DailyUsage& usage) {
    OrderedJson out = OrderedJson::object();
    out["total_tokens"] = usage.total_tokens;
    out["input_tokens"] = usage.input_tokens;
    out["cache_tokens"] = usage.cache_tokens;
    out["output_tokens"] = usage.output_tokens;
    out["total_turns"] = usage.total_turns;
    OrderedJson tools = OrderedJson::array();
    for (const auto& tool : usage.tools) tools.push_back(to_json(tool));
    out["tools"] = std::move(tools);
    return out;
}

}  // namespace nimbalo::token_stats
