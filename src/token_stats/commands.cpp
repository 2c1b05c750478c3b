#include "token_stats/commands.hpp"

#include <exception>

#include "common/home.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::token_stats {

namespace {
const std::string kScanFailed = "统计今日用量失败: ";
}  // namespace

std::expected<DailyUsage, std::string> get_daily_ai_usage_task(std::uint64_t since_ms) {
    try {
        auto home = home_dir();
        if (!home) return DailyUsage{};
        return scan_daily_usage(*home, since_ms);
    } catch (const std::exception& e) {
        return std::unexpected(kScanFailed + e.what());
    } catch (...) {
        return std::unexpected(kScanFailed + "unknown error");
    }
}

void register_token_stats_commands(shell::App& app) {
    (void)shell::add_page_command(
        app, "get_daily_ai_usage",
        [](shell::CommandCall& call) -> shell::Reply {
            auto since_ms = parse_since_ms_arg(call);
            if (!since_ms) return std::unexpected(shell::Json(since_ms.error()));
            auto usage = get_daily_ai_usage_task(*since_ms);
            if (!usage) return std::unexpected(shell::Json(usage.error()));
            return shell::Json::parse(to_json(*usage).dump());
        },
        kScanFailed + "{}");
}

}  // namespace nimbalo::token_stats
