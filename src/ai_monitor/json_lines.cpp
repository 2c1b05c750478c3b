#include "ai_monitor/json_lines.hpp"

namespace nimbalo::ai_monitor {

Json parse_log_line(std::string_view line) {
    auto value = parse_json(line);
    return value ? std::move(*value) : Json(Json::value_t::discarded);
}

const Json* json_at(const Json& value, const char* pointer) {
    const Json* cur = &value;
    std::string_view rest = pointer;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the "/"
        auto slash = rest.find('/');
        std::string_view key = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (!cur->is_object()) return nullptr;
        auto it = cur->find(key);
        if (it == cur->end()) return nullptr;
        cur = &*it;
    }
    return cur;
}

std::string_view json_string_at(const Json& value, const char* pointer) {
    const Json* found = json_at(value, pointer);
    if (!found || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

}  // namespace nimbalo::ai_monitor
