#pragma once
#include "ai_quota/refresh.hpp"
#include "shell/app.hpp"

namespace nimbalo::ai_quota {

// The board as the page receives it: now_ms, items, discovered_extras, recommendation, widget.
OrderedJson dashboard_to_json(const Dashboard& dashboard);

// Registers `get_ai_quotas`, `save_ai_quota_item`, `delete_ai_quota_item` and
// `use_ai_reset_card`; each replies the refreshed board.
void register_ai_quota_commands(shell::App& app);

}  // namespace nimbalo::ai_quota
