#pragma once
#include "shell/app.hpp"

namespace nimbalo::token_stats {

// Registers `get_daily_ai_usage` (argument `sinceMs`, replies the day's `DailyUsage`).
void register_token_stats_commands(shell::App& app);

}  // namespace nimbalo::token_stats
