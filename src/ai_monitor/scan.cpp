#include "ai_monitor/scan.hpp"

#include <algorithm>
#include <cstdlib>

#include "ai_monitor/readers/registry.hpp"
#include "common/clock.hpp"

namespace nimbalo::ai_monitor {

namespace {

bool builtin_tool(std::string_view id) {
    return std::any_of(std::begin(kBuiltinTools), std::end(kBuiltinTools),
                       [&](const auto& tool) { return tool.id == id; });
}

// A dismissal of a tool of the user's own (the status file's or an agent's id) hides only
// attention stamped at or before it, which shows for 35 s at most: past this age it hides
// nothing and is forgotten, so dismissals of ever new ids do not pile up. The built-in tools'
// ten are kept.
constexpr std::uint64_t kDismissalKeptMs = 10 * 60 * 1000;

void forget_old_dismissals(std::map<std::string, std::uint64_t>& dismissed_at,
                           std::uint64_t now) {
    std::erase_if(dismissed_at, [&](const auto& entry) {
        return !builtin_tool(entry.first) && age_ms(now, entry.second) > kDismissalKeptMs;
    });
}

}  // namespace

AiStatus installed_idle_ai_status(const Places& places, std::string_view id,
                                  std::string_view name) {
    AiStatus s = new_idle_ai_status(id, name);
    s.installed = tool_installed(id, places);
    return s;
}

AiStatusList scan_ai_tools(AiMonitorState& state) {
    return scan_ai_tools(state, now_unix_ms());
}

AiStatusList scan_ai_tools(AiMonitorState& state, std::uint64_t now) {
    const char* home = std::getenv("HOME");
    if (!home) return default_ai_statuses();
    const Places places = Places::from_environment(home, state.links.system_root);

    std::set<std::string> disabled;
    {
        std::lock_guard lock(state.disabled_lock);
        disabled = state.disabled;
    }

    std::lock_guard lock(state.scan_lock);
    AiScanCache& cache = state.scan_cache;
    AiStatusList list;
    list.reserve(std::size(kBuiltinTools));
    for (const auto& tool : kBuiltinTools) {
        const ToolReader* reader = find_tool_reader(tool.id);
        if (disabled.contains(std::string(tool.id)) || !reader) {
            list.push_back(installed_idle_ai_status(places, tool.id, tool.name));
            continue;
        }
        auto dismissed = cache.dismissed_at.find(std::string(tool.id));
        const ReaderInput in{places,
                             now,
                             dismissed == cache.dismissed_at.end() ? 0 : dismissed->second,
                             !cache.initialized,
                             cache.last_states,
                             disabled.contains("orca")};
        list.push_back(reader->read(in, cache));
    }

    apply_custom_status_file(places, now, cache.dismissed_at, cache.custom, list);

    for (auto& entry : list) {
        if (!disabled.contains(entry.id)) continue;
        entry.state = "idle";
        entry.detail.clear();
        entry.throughput.reset();
    }

    if (state.links.add_throughput) state.links.add_throughput(places, now, list);

    // The states of this scan's entries only: ids of the user's own tools come and go with the
    // status file, and none of them is asked for once gone.
    cache.last_states.clear();
    for (const auto& entry : list) cache.last_states[entry.id] = entry.state;
    forget_old_dismissals(cache.dismissed_at, now);
    cache.initialized = true;
    return list;
}

}  // namespace nimbalo::ai_monitor
