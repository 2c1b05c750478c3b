#include "ai_monitor/monitor.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include "ai_monitor/scan.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::size_t kRowDetailMax = 18;

std::string row_text(const AiStatus& s, std::string_view detail) {
    std::string_view marker = s.state == "attention" ? "● " : s.state == "working" ? "◐ " : "○ ";
    return std::string(marker) + s.name + " · " + std::string(detail);
}

std::string_view without_detail(const AiStatus& s) {
    return s.installed ? "空闲" : "未检测到";
}

}  // namespace

std::string tray_row_text(const AiStatus& s) {
    if (s.detail.empty()) return row_text(s, without_detail(s));
    if (count_code_points(s.detail) > kRowDetailMax)
        return row_text(s, cut_code_points(s.detail, kRowDetailMax - 1) + "…");
    return row_text(s, s.detail);
}

std::string private_tray_row_text(const AiStatus& s) {
    if (s.state == "attention") return row_text(s, "待处理");
    if (s.state == "working") return row_text(s, "运行中…");
    return row_text(s, without_detail(s));
}

TrayAiTexts tray_ai_texts(const AiStatusList& list) {
    TrayAiTexts out;
    std::size_t attention = 0, working = 0;
    for (const auto& tool : kBuiltinTools) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const AiStatus& s) { return s.id == tool.id; });
        if (it == list.end()) continue;
        if (it->state == "attention") ++attention;
        if (it->state == "working") ++working;
        out.rows.push_back({std::string(tool.id), tray_row_text(*it), private_tray_row_text(*it)});
    }
    if (attention > 0) {
        out.submenu = "AI 对话进度 · " + std::to_string(attention) + " 待处理";
        out.tooltip = "Nimbalo · " + std::to_string(attention) + " 个 AI 对话待处理";
    } else if (working > 0) {
        out.submenu = "AI 对话进度 · " + std::to_string(working) + " 运行中";
        out.tooltip = "Nimbalo · " + std::to_string(working) + " 个 AI 运行中";
    } else {
        out.submenu = "AI 对话进度";
        out.tooltip = "Nimbalo";
    }
    return out;
}

void publish_ai_statuses(AiMonitorState& state, const AiStatusList& list) {
    if (state.links.publish_bridge) state.links.publish_bridge(list);
    if (state.links.publish_tray) state.links.publish_tray(tray_ai_texts(list));
}

void emit_ai_status_event(AiMonitorState& state, const AiStatusList& list) {
    if (state.links.emit_status) state.links.emit_status(ai_statuses_to_json(list));
}

void publish_stored_statuses(AiMonitorState& state, bool visible) {
    std::lock_guard publishing(state.publish_lock);
    AiStatusList list;
    {
        std::lock_guard lock(state.statuses_lock);
        list = state.statuses;
    }
    if (visible) publish_ai_statuses(state, list);
    emit_ai_status_event(state, list);
}

std::chrono::milliseconds run_monitor_pass(AiMonitorState& state) {
    AiStatusList fresh = scan_ai_tools(state);
    const bool any_working = std::any_of(fresh.begin(), fresh.end(),
                                         [](const AiStatus& s) { return s.state == "working"; });
    bool changed = false, visible = false;
    {
        std::lock_guard lock(state.statuses_lock);
        // Switched off while scanning: the idle list stored by the switch stays.
        if (!state.enabled.load()) return kIdleInterval;
        changed = statuses_changed(state.statuses, fresh);
        visible = statuses_visibly_changed(state.statuses, fresh);
        if (changed) state.statuses = std::move(fresh);
    }
    if (changed) publish_stored_statuses(state, visible);
    return any_working ? kWorkingInterval : kIdleInterval;
}

void sleep_until_woken(AiMonitorState& state, std::chrono::milliseconds pause) {
    std::unique_lock lock(state.wake_lock);
    if (!state.wake) state.wake_signal.wait_for(lock, pause);
    state.wake = false;
}

void wait_while_disabled(AiMonitorState& state) {
    std::unique_lock lock(state.wake_lock);
    state.wake_signal.wait(lock, [&] { return state.enabled.load() || state.wake; });
    state.wake = false;
}

void wake_monitor(AiMonitorState& state) {
    {
        std::lock_guard lock(state.wake_lock);
        state.wake = true;
    }
    state.wake_signal.notify_all();
}

void ai_monitor_loop(std::shared_ptr<AiMonitorState> state) {
    for (;;) {
        if (!state->enabled.load()) {
            wait_while_disabled(*state);
            continue;
        }
        std::chrono::milliseconds pause = kIdleInterval;
        try {
            pause = run_monitor_pass(*state);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[nimbalo] AI 监控扫描失败: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[nimbalo] AI 监控扫描失败\n");
        }
        sleep_until_woken(*state, pause);
    }
}

}  // namespace nimbalo::ai_monitor
