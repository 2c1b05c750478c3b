#include "mcp/server.hpp"

#include "config/app_context.hpp"
#include "mcp/client.hpp"

namespace nimbalo::mcp {
namespace {

Json string_property(const char* description) {
    return Json{{"type", "string"}, {"description", description}};
}

Json enum_property(std::initializer_list<const char*> values, const char* description) {
    Json property{{"type", "string"}, {"enum", Json::array()}};
    for (const char* v : values) property["enum"].push_back(v);
    if (description) property["description"] = description;
    return property;
}

Json tool(const char* name, const char* description, Json properties,
          std::initializer_list<const char*> required) {
    Json schema{
        {"additionalProperties", false}, {"properties", std::move(properties)}, {"type", "object"}};
    if (required.size() > 0) {
        schema["required"] = Json::array();
        for (const char* r : required) schema["required"].push_back(r);
    }
    return Json{{"description", description}, {"inputSchema", std::move(schema)}, {"name", name}};
}

// The application's version, from its built-in configuration.
const std::string& app_version() {
    static const std::string version = [] {
        auto context = config::build_app_context();
        return context ? context->identity.version_text : std::string();
    }();
    return version;
}

Json reply(const Json& id, Json result) {
    return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

Json error_reply(const Json& id, int code, std::string message) {
    return Json{{"error", {{"code", code}, {"message", std::move(message)}}},
                {"id", id},
                {"jsonrpc", "2.0"}};
}

Json tool_result(std::string text, bool is_error) {
    return Json{{"content", Json::array({Json{{"text", std::move(text)}, {"type", "text"}}})},
                {"isError", is_error}};
}

std::string pretty(const Json& value) {
    try {
        return value.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        return to_compact(value);
    }
}

Json call_tool(const Json& params) {
    std::string name;
    static const Json kNoArguments = Json::object();
    const Json* arguments = &kNoArguments;
    if (params.is_object()) {
        if (auto it = params.find("name"); it != params.end() && it->is_string())
            name = it->get<std::string>();
        if (auto it = params.find("arguments"); it != params.end()) arguments = &*it;
    }
    if (name.empty()) return Json();  // the caller answers "Missing tool name"
    auto result = call_bridge_tool(name, *arguments);
    if (result) return tool_result(pretty(*result), false);
    return tool_result(result.error(), true);
}

}  // namespace

Json mcp_tool_list() {
    Json list = Json::array();
    list.push_back(tool("get_pet_state",
                        "Read current Nimbalo desktop pet state (active skin, keyboard visibility, "
                        "privacy/password shield status, OBS overlay URL, AI tool statuses, and "
                        "last speech bubble).",
                        Json::object(), {}));
    list.push_back(
        tool("pet_say",
             "Show a crisp floating speech bubble above the Nimbalo 3D pet. Ideal for short coding "
             "progress summaries, test results, or friendly check-ins.",
             Json{{"text", string_property("Short message text to display (max 160 chars).")},
                  {"tone", enum_property({"info", "success", "warn", "cheer"},
                                         "Visual accent tone of the bubble.")},
                  {"duration_ms",
                   Json{{"type", "integer"},
                        {"minimum", 1500},
                        {"maximum", 15000},
                        {"description", "How long to display the bubble in milliseconds."}}},
                  {"sender",
                   string_property("Optional agent badge label, e.g. 'Claude Code' or 'Devin'.")}},
             {"text"}));
    list.push_back(tool(
        "pet_react",
        "Trigger an expressive 3D animation on the pet (jump celebration, paw wave, head-pat "
        "happy smile, grumpy puff, 360 spin, ear twitch, or tail flick) with an optional speech "
        "bubble.",
        Json{{"action", enum_property({"celebrate", "wave", "happy", "grumpy", "pet", "jump",
                                       "spin", "ear_twitch", "tail_flick"},
                                      "Animation to play on the active 3D character.")},
             {"message", string_property(
                             "Optional floating speech bubble message accompanying the reaction.")},
             {"sender", string_property("Optional agent badge label.")}},
        {"action"}));
    list.push_back(tool(
        "set_ai_progress",
        "Publish live AI agent task status directly to Nimbalo's pill bar and 3D reactions "
        "('waiting' makes the pet wave its paw; 'done' triggers celebration jump + hearts; "
        "'idle' clears it).",
        Json{{"id", string_property(
                        "Stable tool/agent identifier slug, e.g. 'claude' or 'custom-agent'.")},
             {"name", string_property("Display name shown in the status pill.")},
             {"state",
              enum_property({"working", "waiting", "done", "idle"}, "Task lifecycle state.")},
             {"detail", string_property("Short task summary or confirmation prompt.")},
             {"say", string_property("Optional speech bubble shown at the same time.")}},
        {"id", "state"}));
    list.push_back(tool(
        "switch_skin", "Switch the active 3D desktop character skin.",
        Json{{"skin",
              enum_property({"dimo", "cat", "doll", "usagi", "hellokitty", "rilakkuma", "capybara"},
                            "Skin ID: dimo, cat (Black Cat), doll (Hoodie Doll), usagi (Chiikawa "
                            "Usagi), hellokitty (Hello Kitty), rilakkuma (Rilakkuma), or capybara "
                            "(Capybara Lulu).")}},
        {"skin"}));
    Json mode = enum_property({"shield", "privacy"}, nullptr);
    mode["default"] = "shield";
    list.push_back(tool("set_privacy_shield",
                        "Toggle password eye-cover shield ('shield') or privacy redaction mode "
                        "('privacy') on Nimbalo.",
                        Json{{"enabled", Json{{"type", "boolean"}}}, {"mode", std::move(mode)}},
                        {"enabled"}));
    list.push_back(tool("get_ai_quotas",
                        "Read pure-local sanitized AI subscription quotas, reset countdowns, reset "
                        "card timers, and today's recommended subscription planner (no reverse "
                        "proxy; masked account labels).",
                        Json::object(), {}));
    return list;
}

Json parse_error_reply(std::string_view description) {
    return error_reply(nullptr, kParseError, "Parse error: " + std::string(description));
}

std::optional<Json> handle_mcp_request(std::string_view line) {
    // The reader's description never quotes the input back.
    auto parsed = parse_json(line);
    if (!parsed) return parse_error_reply(parsed.error());
    const Json& request = *parsed;
    // A batch or a bare value cannot carry an id; answering keeps a waiting client from hanging.
    if (!request.is_object())
        return error_reply(nullptr, kInvalidRequest,
                           request.is_array() ? "Invalid Request: batches are not supported"
                                              : "Invalid Request: not an object");
    if (!request.contains("id")) return std::nullopt;
    const Json& id = request["id"];
    std::string method;
    if (auto it = request.find("method"); it != request.end() && it->is_string())
        method = it->get<std::string>();
    static const Json kNoParams = Json::object();
    const Json& params = request.contains("params") ? request["params"] : kNoParams;

    if (method.starts_with("notifications/")) return std::nullopt;
    if (method == "ping") return reply(id, Json::object());
    if (method == "initialize")
        return reply(id, Json{{"capabilities", {{"tools", Json::object()}}},
                              {"protocolVersion", "2024-11-05"},
                              {"serverInfo", {{"name", "nimbalo"}, {"version", app_version()}}}});
    if (method == "tools/list") return reply(id, Json{{"tools", mcp_tool_list()}});
    if (method == "tools/call") {
        Json result = call_tool(params);
        if (result.is_null()) return error_reply(id, -32602, "Missing tool name");
        return reply(id, std::move(result));
    }
    return error_reply(id, -32601, "Method not found: " + method);
}

}  // namespace nimbalo::mcp
