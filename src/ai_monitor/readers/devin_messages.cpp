#include "ai_monitor/readers/devin_messages.hpp"

#include "ai_monitor/json_lines.hpp"
#include "ai_monitor/readers/kit.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::size_t kWidth = 44;

std::string cleaned(const Json* v) {
    if (!v || !v->is_string()) return {};
    return clean_snippet(v->get_ref<const std::string&>(), kWidth);
}

std::string or_title(std::string x, const std::string& t0) {
    return x.empty() ? t0 : x;
}

bool non_empty_container(const Json* v) {
    return v && (v->is_array() || v->is_object()) && !v->empty();
}

}  // namespace

std::string join_content_parts(const Json& parts, std::size_t limit) {
    std::string joined;
    if (!parts.is_array()) return {};
    for (const Json& part : parts) {
        const Json* text = json_at(part, "/content/text");
        if (!text || !text->is_string()) text = part.is_object() ? json_at(part, "/text") : nullptr;
        if (!text || !text->is_string()) continue;
        joined += text->get_ref<const std::string&>();
        if (count_code_points(joined) >= limit) break;
    }
    return clean_snippet(replace_invalid_utf8(joined), kWidth);
}

DevinOutcome classify_devin_acp_message(std::string_view kind, std::string_view payload,
                                        std::string_view title) {
    Json p = parse_log_line(payload);
    if (p.is_discarded()) return {};
    const std::string t0 = clean_snippet(title, kWidth);
    if (kind == "plan") {
        const Json* entries = json_at(p, "/content/entries");
        bool pending = false;
        if (entries && entries->is_array()) {
            for (const Json& e : *entries) {
                if (!e.is_object()) continue;
                std::string_view status = json_string_at(e, "/status");
                if (status == "in_progress")
                    return {DevinOutcome::Working,
                            labelled("执行中", or_title(cleaned(json_at(e, "/content")), t0),
                                     "执行中…")};
                if (status == "pending") pending = true;
            }
        }
        if (pending) return {DevinOutcome::Working, labelled("运行中", t0, "运行中…")};
        return {DevinOutcome::Other, t0};
    }
    if (kind == "tool_call") {
        std::string_view raw = json_string_at(p, "/content/status");
        if (!json_at(p, "/content/status") || !json_at(p, "/content/status")->is_string())
            raw = json_string_at(p, "/status");
        const std::string status = to_lower_unicode(raw);
        const std::string tt = or_title(cleaned(json_at(p, "/content/title")), t0);
        for (std::string_view word : {"wait", "approv", "permission", "confirm", "ask"})
            if (status.find(word) != std::string::npos)
                return {DevinOutcome::Waiting, labelled("待确认", tt, "等你确认")};
        if (status.empty() || status == "pending" || status == "running" || status == "started" ||
            status == "in_progress")
            return {DevinOutcome::Working, labelled("执行中", tt, "执行中…")};
        return {DevinOutcome::Other, tt};
    }
    const Json* content = p.is_object() ? json_at(p, "/content") : nullptr;
    if (kind == "user_message") {
        std::string x;
        if (content && content->is_string())
            x = cleaned(content);
        else if (content && content->is_array())
            x = join_content_parts(*content, 180);
        return {DevinOutcome::Working, labelled("运行中", or_title(x, t0), "运行中…")};
    }
    if (kind == "agent_thought") {
        std::string x = content && content->is_array() ? join_content_parts(*content, 180) : "";
        return {DevinOutcome::Working, labelled("思考中", or_title(x, t0), "思考中…")};
    }
    if (kind == "agent_message") {
        std::string x;
        if (content && content->is_array())
            x = join_content_parts(*content, 300);
        else if (content && content->is_string())
            x = cleaned(content);
        return {DevinOutcome::Replied, or_title(x, t0)};
    }
    return {};
}

DevinOutcome classify_devin_cli_message(std::string_view chat_message, std::string_view title,
                                        std::int64_t pending) {
    const std::string t0 = clean_snippet(title, kWidth);
    if (pending > 0) return {DevinOutcome::Working, labelled("执行中", t0, "执行中…")};
    Json m = parse_log_line(chat_message);
    if (m.is_discarded()) return {};
    std::string_view role = m.is_object() ? json_string_at(m, "/role") : "";
    const Json* calls = m.is_object() ? json_at(m, "/tool_calls") : nullptr;
    if (!calls && m.is_object()) calls = json_at(m, "/toolCalls");
    const bool has_tool_calls = non_empty_container(calls);
    const Json* content = m.is_object() ? json_at(m, "/content") : nullptr;
    std::string x;
    if (content && content->is_string())
        x = cleaned(content);
    else if (content && content->is_array())
        x = join_content_parts(*content, 220);
    const std::string y = or_title(x, t0);
    if (role == "tool" || role == "user" || (role == "assistant" && has_tool_calls))
        return {DevinOutcome::Working, labelled("运行中", y, "运行中…")};
    if (role == "assistant") return {DevinOutcome::Replied, y};
    return {};
}

std::optional<DevinAcpDb> read_devin_acp_db(const std::filesystem::path& path) {
    auto db = open_tool_db(path);
    if (!db) return std::nullopt;
    DevinAcpDb out;
    SqlRows meta = query_rows(*db, "SELECT value, typeof(value) FROM meta WHERE key = 'info'");
    if (!meta.rows.empty()) {
        if (auto value = text_value(meta.rows[0], 0, 1)) {
            Json info = parse_log_line(*value);
            if (info.is_object()) out.title = std::string(json_string_at(info, "/title"));
        }
    }
    SqlRows last = query_rows(*db,
                              "SELECT position, kind, payload, typeof(kind), typeof(payload) "
                              "FROM messages ORDER BY position DESC LIMIT 1");
    if (last.failed) return std::nullopt;
    if (!last.rows.empty()) {
        const auto& row = last.rows[0];
        auto position = int_value(row, 0);
        auto kind = text_value(row, 1, 3);
        auto payload = text_value(row, 2, 4);
        if (position && kind && payload) out.last = DevinMessage{*position, *kind, *payload};
    }
    return out;
}

DevinCliReading read_devin_cli_conversation(const std::filesystem::path& path) {
    auto db = open_tool_db(path);
    if (!db) return {true, std::nullopt};
    SqlRows sessions = query_rows(*db,
                                  "SELECT id, coalesce(title, ''), coalesce(main_chain_id, 0), "
                                  "typeof(id), typeof(coalesce(title, '')) FROM sessions "
                                  "WHERE hidden = 0 ORDER BY last_activity_at DESC LIMIT 1");
    if (sessions.failed) return {true, std::nullopt};
    if (sessions.rows.empty()) return {};
    const auto& row = sessions.rows[0];
    auto id = text_value(row, 0, 3);
    auto title = text_value(row, 1, 4);
    auto chain = int_value(row, 2);
    if (!id || !title || !chain) return {};
    DevinCliConversation c{*id, *title, *chain, "", 0};
    if (c.chain > 0) {
        SqlRows message = query_rows(*db,
                                     "SELECT chat_message, typeof(chat_message) FROM "
                                     "message_nodes WHERE session_id = ?1 AND node_id = ?2",
                                     {c.id, c.chain});
        if (!message.rows.empty()) c.chat_message = text_value(message.rows[0], 0, 1).value_or("");
    }
    SqlRows pending = query_rows(*db,
                                 "SELECT count(*) FROM tool_call_state WHERE session_id = ?1 AND "
                                 "tool_call_update_json IS NULL",
                                 {c.id});
    if (!pending.rows.empty()) c.pending = int_value(pending.rows[0], 0).value_or(0);
    return {false, std::move(c)};
}

}  // namespace nimbalo::ai_monitor
