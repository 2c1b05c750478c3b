#include "bridge/tools.hpp"

#include <algorithm>
#include <array>

#include "bridge/quota_summary.hpp"
#include "common/clock.hpp"
#include "common/text.hpp"

namespace nimbalo::bridge {
namespace {

using Result = std::expected<Json, std::string>;

constexpr std::array<std::string_view, 9> kReactions = {
    "celebrate", "wave", "happy", "grumpy", "pet", "jump", "spin", "ear_twitch", "tail_flick"};
constexpr std::array<std::string_view, 7> kSkins = {"cat",        "dimo",      "doll",    "usagi",
                                                    "hellokitty", "rilakkuma", "capybara"};
constexpr std::array<std::string_view, 4> kTones = {"info", "warn", "cheer", "success"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::ranges::find(words, word) != words.end();
}

const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A string member trimmed and cut; none when missing, not a string or blank.
std::optional<std::string> trimmed_text(const Json& args, std::string_view key,
                                        std::size_t max_chars) {
    const std::string* text = string_member(args, key);
    if (!text) return std::nullopt;
    std::string_view trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return cut_code_points(trimmed, max_chars);
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

std::uint64_t duration_ms(const Json& args) {
    const Json* value = member(args, "duration_ms");
    std::uint64_t ms;
    if (value && value->is_number_unsigned()) {
        ms = value->get<std::uint64_t>();
    } else if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        ms = static_cast<std::uint64_t>(value->get<std::int64_t>());
    } else {
        return 5200;
    }
    return std::clamp<std::uint64_t>(ms, 1500, 15000);
}

Result pet_say(BridgeState& state, shell::App& app, const Json& args) {
    auto text = trimmed_text(args, "text", 160);
    if (!text) return std::unexpected(std::string("text must be a non-empty string"));
    const std::string* tone = string_member(args, "tone");
    Json payload{{"action", "say"},
                 {"text", *text},
                 {"tone", tone && one_of(kTones, *tone) ? *tone : std::string("info")},
                 {"durationMs", duration_ms(args)},
                 {"sender", text_or_null(trimmed_text(args, "sender", 32))}};
    {
        std::lock_guard lock(state.data_mutex);
        state.data.last_bubble = payload;
        emit_pet_mcp(app, payload);
        broadcast_bridge_message(state, Json{{"type", "mcp"}, {"payload", payload}});
    }
    return Json{{"ok", true}, {"shown", std::move(payload)}};
}

Result pet_react(BridgeState& state, shell::App& app, const Json& args) {
    const std::string* action = string_member(args, "action");
    if (!action) return std::unexpected(std::string("action is required"));
    if (!one_of(kReactions, *action))
        return std::unexpected("unsupported reaction action: " + *action);
    Json payload{{"action", "react"},
                 {"reaction", *action},
                 {"message", text_or_null(trimmed_text(args, "message", 160))},
                 {"sender", text_or_null(trimmed_text(args, "sender", 32))}};
    {
        std::lock_guard lock(state.data_mutex);
        emit_pet_mcp(app, payload);
        broadcast_bridge_message(state, Json{{"type", "mcp"}, {"payload", payload}});
    }
    return Json{{"ok", true}, {"reaction", *action}};
}

Result switch_skin(BridgeState& state, shell::App& app, const Json& args) {
    const std::string* skin = string_member(args, "skin");
    if (!skin)
        return std::unexpected(
            std::string("skin is required (dimo|cat|doll|usagi|hellokitty|rilakkuma|capybara)"));
    if (!one_of(kSkins, *skin)) return std::unexpected("unknown skin: " + *skin);
    {
        // Sent under the data lock so the overlay's last skin message matches the state.
        std::lock_guard lock(state.data_mutex);
        state.data.skin = *skin;
        state.data.custom_pet.reset();
        emit_pet_command(app, "skin:" + *skin);
        broadcast_bridge_message(state, Json{{"type", "config"}, {"skin", *skin}});
    }
    return Json{{"ok", true}, {"skin", *skin}};
}

Result set_ai_progress(BridgeState& state, shell::App& app, const Json& args) {
    auto id = trimmed_text(args, "id", 48);
    if (!id) return std::unexpected(std::string("id must be a non-empty string"));
    std::string name = trimmed_text(args, "name", 48).value_or(*id);
    const std::string* word = string_member(args, "state");
    if (!word) return std::unexpected(std::string("state is required (working|waiting|done|idle)"));
    std::string detail;
    if (const std::string* given = string_member(args, "detail"))
        detail = cut_code_points(trim_unicode(*given), 100);

    std::optional<Json> entry;
    auto make_entry = [&](const char* entry_state, std::string entry_detail) {
        entry = Json{{"id", *id},
                     {"name", name},
                     {"state", entry_state},
                     {"detail", std::move(entry_detail)},
                     {"updated_at", now_unix_ms() / 1000},
                     {"installed", true},
                     {"source", "mcp"}};
    };
    if (*word == "working") {
        make_entry("working", detail.empty() ? "运行中…" : detail);
    } else if (*word == "waiting") {
        make_entry("attention", detail.empty() ? "待确认" : "待确认 · " + detail);
    } else if (*word == "done") {
        make_entry("attention", detail.empty() ? "已完成" : "已完成 · " + detail);
    } else if (*word != "idle") {
        return std::unexpected("invalid AI state: " + *word);
    }
    auto say = trimmed_text(args, "say", 160);

    {
        // The list is computed and sent under one lock hold, so concurrent writers deliver
        // their lists in the order they changed the state.
        std::lock_guard lock(state.data_mutex);
        put_mcp_progress(state.data, *id, entry);
        Json merged = merge_ai_statuses(state.data.ai_statuses, state.data.mcp_progress);
        emit_pet_mcp(app, Json{{"action", "ai_progress"},
                               {"id", *id},
                               {"entry", entry ? *entry : Json(nullptr)},
                               {"statuses", merged},
                               {"say", text_or_null(say)},
                               {"name", name}});
        broadcast_bridge_message(state, Json{{"type", "ai"}, {"payload", std::move(merged)}});
        if (say) {
            const char* tone = *word == "done" ? "success" : *word == "waiting" ? "warn" : "info";
            broadcast_bridge_message(state, Json{{"type", "mcp"},
                                                 {"payload",
                                                  {{"action", "say"},
                                                   {"text", *say},
                                                   {"tone", tone},
                                                   {"durationMs", 5500},
                                                   {"sender", name}}}});
        }
    }
    return Json{{"ok", true}, {"id", *id}, {"state", *word}};
}

Result set_privacy_shield(BridgeState& state, shell::App& app, const Json& args) {
    const Json* enabled = member(args, "enabled");
    if (!enabled || !enabled->is_boolean())
        return std::unexpected(std::string("enabled (boolean) is required"));
    const std::string* given_mode = string_member(args, "mode");
    std::string mode = given_mode ? *given_mode : "shield";
    bool on = enabled->get<bool>();
    if (mode == "privacy")
        set_privacy_mode(state, app, on);
    else
        update_privacy_shield(state, app, on, 1);
    return Json{{"ok", true}, {"mode", mode}, {"enabled", on}};
}

}  // namespace

std::expected<Json, std::string> dispatch_bridge_tool(BridgeState& state, shell::App& app,
                                                      std::string_view tool, const Json& args) {
    try {
        if (tool == "get_pet_state") return read_bridge_snapshot(state);
        if (tool == "get_ai_quotas") return quota_summaries().wait();
        if (tool == "pet_say") return pet_say(state, app, args);
        if (tool == "pet_react") return pet_react(state, app, args);
        if (tool == "set_ai_progress") return set_ai_progress(state, app, args);
        if (tool == "switch_skin") return switch_skin(state, app, args);
        if (tool == "set_privacy_shield") return set_privacy_shield(state, app, args);
        return std::unexpected("unknown tool: " + std::string(tool));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("bridge tool failed: ") + e.what());
    }
}

}  // namespace nimbalo::bridge
