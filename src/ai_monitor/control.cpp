#include "ai_monitor/control.hpp"

#include "ai_monitor/monitor.hpp"
#include "ai_monitor/readers/registry.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

AiStatusList current_ai_statuses(AiMonitorState& state) {
    std::lock_guard lock(state.statuses_lock);
    return state.statuses;
}

void set_ai_monitor_enabled(AiMonitorState& state, bool enabled,
                            const std::optional<std::vector<std::string>>& disabled_tools) {
    if (disabled_tools) {
        std::set<std::string> kept;
        for (const auto& id : *disabled_tools)
            if (!trim_unicode(id).empty()) kept.insert(id);
        std::lock_guard lock(state.disabled_lock);
        state.disabled = std::move(kept);
    }
    state.enabled.store(enabled);
    if (!enabled) {
        {
            std::lock_guard lock(state.statuses_lock);
            state.statuses = default_ai_statuses();
        }
        publish_stored_statuses(state, true);
        return;
    }
    std::set<std::string> disabled;
    {
        std::lock_guard lock(state.disabled_lock);
        disabled = state.disabled;
    }
    if (!disabled.empty()) {
        bool changed = false;
        {
            std::lock_guard lock(state.statuses_lock);
            for (auto& entry : state.statuses) {
                if (!disabled.contains(entry.id) || entry.state == "idle") continue;
                entry.state = "idle";
                entry.detail.clear();
                entry.throughput.reset();
                changed = true;
            }
        }
        if (changed) publish_stored_statuses(state, true);
    }
    wake_monitor(state);
}

void dismiss_ai_tool_attention(AiMonitorState& state, const std::string& id) {
    const std::uint64_t now = now_unix_ms();
    {
        std::lock_guard lock(state.scan_lock);
        state.scan_cache.dismissed_at[id] = now;
        if (const ToolReader* reader = find_tool_reader(id)) reader->dismiss(state.scan_cache);
    }
    {
        std::lock_guard lock(state.statuses_lock);
        for (auto& entry : state.statuses) {
            if (entry.id != id || entry.state != "attention") continue;
            entry.state = "idle";
            entry.detail.clear();
        }
    }
    if (state.links.remove_agent_progress) state.links.remove_agent_progress(id);
    publish_stored_statuses(state, true);
}

std::vector<std::string> ai_tool_app_names(std::string_view id) {
    if (id == "orca") return {"Orca"};
    if (id == "antigravity") return {"Antigravity"};
    if (id == "workbuddy") return {"WorkBuddy"};
    if (id == "claude") return {"Claude", "iTerm", "Warp", "Terminal"};
    if (id == "codex") return {"Codex", "ChatGPT"};
    if (id == "trae") return {"Trae CN", "Trae"};
    if (id == "devin") return {"Devin", "iTerm", "Warp", "Terminal"};
    if (id == "deepseek_harness") return {"DeepSeek Harness"};
    if (id == "doubao") return {"Doubao", "豆包"};
    if (id == "doubao_work") return {"DoubaoWork", "豆包工作"};
    return {};
}

void focus_ai_tool_now(AiMonitorState& state, const std::string& id) {
    dismiss_ai_tool_attention(state, id);
    if (!state.links.activator) return;
    for (const auto& name : ai_tool_app_names(id))
        if (state.links.activator->activate(name)) return;
}

void focus_ai_tool_app(const std::shared_ptr<AiMonitorState>& state, const std::string& id) {
    auto job = [state, id] { focus_ai_tool_now(*state, id); };
    if (state->links.run_in_background)
        state->links.run_in_background(std::move(job));
    else
        job();
}

}  // namespace nimbalo::ai_monitor
