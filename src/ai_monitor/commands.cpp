#include "ai_monitor/commands.hpp"

#include <thread>

#include "ai_monitor/control.hpp"
#include "ai_monitor/monitor.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::ai_monitor {

namespace {

using shell::CommandCall;
using shell::Reply;
namespace args = shell::args;

shell::Reply failed(const std::string& text) {
    return std::unexpected(shell::Json(text));
}

Reply get_statuses(CommandCall& call) {
    auto state = args::managed<AiMonitorState>(call, "state");
    if (!state) return failed(state.error());
    return ai_statuses_to_json(current_ai_statuses(**state));
}

Reply set_enabled(CommandCall& call) {
    auto state = args::managed<AiMonitorState>(call, "state");
    if (!state) return failed(state.error());
    auto enabled = args::boolean(call, "enabled");
    if (!enabled) return failed(enabled.error());
    std::optional<std::vector<std::string>> disabled;
    auto given = args::optional_json(call, "disabledTools");
    if (!given) return failed(given.error());
    if (!given->is_null()) {
        auto list = args::optional_string_list(call, "disabledTools");
        if (!list) return failed(list.error());
        disabled = std::move(*list);
    }
    set_ai_monitor_enabled(**state, *enabled, disabled);
    return shell::Json(nullptr);
}

Reply dismiss(CommandCall& call) {
    auto state = args::managed<AiMonitorState>(call, "state");
    if (!state) return failed(state.error());
    auto id = args::string(call, "id");
    if (!id) return failed(id.error());
    dismiss_ai_tool_attention(**state, *id);
    return shell::Json(nullptr);
}

Reply focus(CommandCall& call) {
    auto state = args::managed<AiMonitorState>(call, "state");
    if (!state) return failed(state.error());
    auto id = args::string(call, "id");
    if (!id) return failed(id.error());
    focus_ai_tool_app(*state, *id);
    return shell::Json(nullptr);
}

}  // namespace

void register_ai_monitor_commands(shell::App& app) {
    using shell::add_page_command;
    (void)add_page_command(app, "get_ai_statuses", get_statuses);
    (void)add_page_command(app, "set_ai_monitor_enabled", set_enabled);
    (void)add_page_command(app, "dismiss_ai_tool", dismiss);
    (void)add_page_command(app, "focus_ai_tool", focus);
}

void start_ai_monitor(shell::App& app, std::shared_ptr<AiMonitorState> state) {
    auto& links = state->links;
    if (!links.emit_status)
        links.emit_status = [&app](const Json& payload) { app.emit("ai-status", payload); };
    if (!links.run_in_background)
        links.run_in_background = [&app](std::function<void()> job) {
            app.spawn_blocking(std::move(job));
        };
    std::thread([state = std::move(state)] { ai_monitor_loop(state); }).detach();
}

}  // namespace nimbalo::ai_monitor
