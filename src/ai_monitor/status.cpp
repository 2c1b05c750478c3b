#include "ai_monitor/status.hpp"

#include <cmath>

namespace nimbalo::ai_monitor {

AiStatus new_idle_ai_status(std::string_view id, std::string_view name) {
    return AiStatus{std::string(id), std::string(name), "idle", "", 0, false, std::nullopt};
}

AiStatusList default_ai_statuses() {
    AiStatusList list;
    list.reserve(std::size(kBuiltinTools));
    for (const auto& tool : kBuiltinTools) list.push_back(new_idle_ai_status(tool.id, tool.name));
    return list;
}

namespace {

template <class J>
J tps_value(double tps) {
    if (!std::isfinite(tps)) return J(nullptr);
    return J(tps);
}

template <class J>
J status_json(const AiStatus& s) {
    J out = J::object();
    out["id"] = s.id;
    out["name"] = s.name;
    out["state"] = s.state;
    out["detail"] = s.detail;
    out["updated_at"] = s.updated_at;
    out["installed"] = s.installed;
    if (s.throughput) {
        J t = J::object();
        t["output_tps"] = tps_value<J>(s.throughput->output_tps);
        t["recent_output"] = s.throughput->recent_output;
        t["recent_turns"] = s.throughput->recent_turns;
        t["last_turn_ms"] = s.throughput->last_turn_ms;
        t["supported"] = s.throughput->supported;
        out["throughput"] = std::move(t);
    }
    return out;
}

bool throughput_equal(const std::optional<AiThroughput>& a, const std::optional<AiThroughput>& b) {
    if (!a || !b) return !a && !b;
    return a->output_tps == b->output_tps && a->recent_output == b->recent_output &&
           a->recent_turns == b->recent_turns && a->supported == b->supported &&
           a->last_turn_ms == b->last_turn_ms;
}

bool visible_equal(const AiStatus& a, const AiStatus& b) {
    return a.id == b.id && a.name == b.name && a.state == b.state && a.detail == b.detail &&
           a.installed == b.installed;
}

}  // namespace

std::string write_ai_statuses_json(const AiStatusList& list) {
    OrderedJson array = OrderedJson::array();
    for (const auto& s : list) array.push_back(status_json<OrderedJson>(s));
    return to_compact(array);
}

Json ai_status_to_json_value(const AiStatus& status) {
    return status_json<Json>(status);
}

Json ai_statuses_to_json(const AiStatusList& list) {
    Json array = Json::array();
    for (const auto& s : list) array.push_back(ai_status_to_json_value(s));
    return array;
}

bool statuses_changed(const AiStatusList& old_list, const AiStatusList& new_list) {
    if (old_list.size() != new_list.size()) return true;
    for (std::size_t i = 0; i < old_list.size(); ++i) {
        const auto& a = old_list[i];
        const auto& b = new_list[i];
        if (!visible_equal(a, b) || a.updated_at != b.updated_at ||
            !throughput_equal(a.throughput, b.throughput))
            return true;
    }
    return false;
}

bool statuses_visibly_changed(const AiStatusList& old_list, const AiStatusList& new_list) {
    if (old_list.size() != new_list.size()) return true;
    for (std::size_t i = 0; i < old_list.size(); ++i)
        if (!visible_equal(old_list[i], new_list[i])) return true;
    return false;
}

}  // namespace nimbalo::ai_monitor
