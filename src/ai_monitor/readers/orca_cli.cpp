#include "ai_monitor/readers/orca_cli.hpp"

#include <algorithm>

#include "common/process.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

std::vector<fs::path> orca_data_dirs(const Places& places) {
    std::vector<fs::path> dirs = places.app_support_candidates("orca");
    dirs.push_back(places.home / ".orca");
    std::vector<fs::path> out;
    for (auto& d : dirs)
        if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(std::move(d));
    return out;
}

std::optional<std::string> run_orca_cli(const fs::path& tool, const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) {
    std::vector<std::string> argv{tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.timeout = limit;
    options.own_process_group = true;
    options.max_output = kOrcaOutputMax;
    options.unset_env = {"ORCA_AGENT_SESSION_ID", "ORCA_TERMINAL_HANDLE", "ORCA_STRUCTURED_SESSION",
                         "ORCA_AGENT_SESSION_SPAWN_TOKEN"};
    auto result = run_process(argv, options);
    if (!result || result->timed_out || result->exit_code != 0) return std::nullopt;
    if (!is_valid_utf8(result->out)) return std::nullopt;
    return std::move(result->out);
}

}  // namespace nimbalo::ai_monitor
