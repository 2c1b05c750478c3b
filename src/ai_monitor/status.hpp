#pragma once
// The status record of one monitored AI tool and its two JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "token_stats/throughput.hpp"

namespace nimbalo::ai_monitor {

// Output speed of a tool's latest burst of turns.
using AiThroughput = token_stats::AiThroughput;

struct AiStatus {
    std::string id;
    std::string name;
    std::string state;  // "idle", "working", "attention" (a custom entry may set another word)
    std::string detail;
    std::uint64_t updated_at = 0;
    bool installed = false;
    std::optional<AiThroughput> throughput;
    bool operator==(const AiStatus&) const = default;
};

using AiStatusList = std::vector<AiStatus>;

struct BuiltinTool {
    std::string_view id;
    std::string_view name;
};
// The ten built-in tools in the order every status list keeps.
inline constexpr BuiltinTool kBuiltinTools[] = {
    {"orca", "Orca"},           {"antigravity", "Antigravity"},
    {"workbuddy", "WorkBuddy"}, {"claude", "Claude Code"},
    {"codex", "Codex"},         {"trae", "Trae"},
    {"devin", "Devin"},         {"deepseek_harness", "DeepSeek Harness"},
    {"doubao", "豆包"},         {"doubao_work", "豆包工作"},
};

AiStatus new_idle_ai_status(std::string_view id, std::string_view name);
AiStatusList default_ai_statuses();

// Compact text, keys in declaration order: the `ai-status` payload and the command reply.
std::string write_ai_statuses_json(const AiStatusList& list);
// One record as a dynamic JSON value (keys sorted when written).
Json ai_status_to_json_value(const AiStatus& status);
Json ai_statuses_to_json(const AiStatusList& list);

// Any field differs (throughput field by field; NaN never equals anything).
bool statuses_changed(const AiStatusList& old_list, const AiStatusList& new_list);
// The length, or an id, name, state, detail or installed flag differs.
bool statuses_visibly_changed(const AiStatusList& old_list, const AiStatusList& new_list);

}  // namespace nimbalo::ai_monitor
