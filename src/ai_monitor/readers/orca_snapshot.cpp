#include "ai_monitor/readers/orca_snapshot.hpp"

#include <algorithm>

#include "ai_monitor/json_lines.hpp"
#include "ai_monitor/reading.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {

std::string normalized(std::string_view text) {
    std::string out(trim_unicode(replace_invalid_utf8(text)));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), s) != words.end();
}
bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (s.find(w) != std::string_view::npos) return true;
    return false;
}

const std::string* member_string(const Json& v, const char* pointer) {
    const Json* m = json_at(v, pointer);
    return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}
std::string string_or_empty(const Json& v, const char* pointer) {
    const std::string* s = member_string(v, pointer);
    return s ? *s : std::string();
}
std::optional<std::uint64_t> unsigned_at(const Json& v, const char* pointer) {
    const Json* n = json_at(v, pointer);
    if (!n) return std::nullopt;
    if (n->is_number_unsigned()) return n->get<std::uint64_t>();
    if (n->is_number_integer()) {
        auto s = n->get<std::int64_t>();
        if (s >= 0) return static_cast<std::uint64_t>(s);
    }
    return std::nullopt;
}
bool bool_at(const Json& v, const char* pointer, bool absent) {
    const Json* b = json_at(v, pointer);
    return b && b->is_boolean() ? b->get<bool>() : absent;
}
std::string cleaned(const Json& v, const char* pointer, std::size_t width) {
    const std::string* s = member_string(v, pointer);
    return s ? clean_snippet(*s, width) : std::string();
}

// The array at `pointer`, else the root's member `member`; none when neither is an array.
// None too when the root says "ok": false or is not JSON.
std::optional<Json> listing(std::string_view text, const char* pointer, const char* member,
                            Json& root) {
    root = parse_log_line(text);
    if (root.is_discarded()) return std::nullopt;
    if (root.is_object()) {
        const Json* ok = json_at(root, "/ok");
        if (ok && ok->is_boolean() && !ok->get<bool>()) return std::nullopt;
    }
    if (const Json* a = json_at(root, pointer)) {
        if (a->is_array()) return *a;
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    const Json* a = json_at(root, member);
    if (a && a->is_array()) return *a;
    return std::nullopt;
}

bool item_order(const OrcaItem& a, const OrcaItem& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (a.title != b.title) return a.title < b.title;
    return a.key < b.key;
}

}  // namespace

bool is_needs_you_status(std::string_view text) {
    return one_of(normalized(text), {"needs_you", "needs-you", "needs you"});
}

bool is_orca_attention_word(std::string_view text) {
    const std::string s = normalized(text);
    if (s.empty()) return false;
    if (one_of(s, {"waiting", "confirm", "blocked", "approval", "question", "needs_you",
                   "needs-you", "needs you", "permission", "needs_input", "needs-input",
                   "needs_approval", "needs-approval", "waiting_for_input", "waiting-for-input",
                   "awaiting_approval", "awaiting-approval"}))
        return true;
    return contains_any(s, {"wait", "approv", "needs_you", "needs-you", "needs_input",
                            "needs-input", "permission", "confirm"});
}

bool is_orca_working_word(std::string_view text) {
    if (is_orca_attention_word(text)) return false;
    const std::string s = normalized(text);
    if (s.empty()) return false;
    return one_of(s, {"busy", "active", "working", "running", "starting", "streaming", "executing",
                      "in_progress", "in-progress"}) ||
           contains_any(s, {"work", "run", "stream"});
}

std::string orca_question_text(const Json& item) {
    if (!item.is_object()) return {};
    const Json* q = json_at(item, "/question");
    if (!q) return {};
    if (q->is_string()) return clean_snippet(q->get_ref<const std::string&>(), 40);
    if (q->is_object()) {
        for (const char* key : {"/text", "/prompt", "/question", "/title"}) {
            const std::string* s = member_string(*q, key);
            if (!s) continue;
            auto c = clean_snippet(*s, 40);
            if (!c.empty()) return c;
        }
    }
    return {};
}

std::optional<OrcaSnapshot> parse_orca_worktrees(std::string_view text) {
    Json root;
    auto worktrees = listing(text, "/result/worktrees", "/worktrees", root);
    if (!worktrees) return std::nullopt;
    OrcaSnapshot out;
    for (std::size_t i = 0; i < worktrees->size(); ++i) {
        const Json& wt = (*worktrees)[i];
        if (!wt.is_object()) continue;
        if (bool_at(wt, "/isArchived", false)) continue;
        std::string wt_key = "wt:" + std::to_string(i);
        for (const char* p : {"/worktreeId", "/identity/key", "/path", "/displayName"}) {
            if (const std::string* s = member_string(wt, p)) {
                wt_key = *s;
                break;
            }
        }
        std::string wt_title;
        for (const char* p : {"/displayName", "/bot", "/repo"}) {
            const std::string* s = member_string(wt, p);
            if (!s || trim_unicode(replace_invalid_utf8(*s)).empty()) continue;
            wt_title = clean_snippet(*s, 24);
            break;
        }
        if (const std::string* bot = member_string(wt, "/bot")) {
            std::string name(trim_unicode(*bot));
            if (!name.empty() &&
                std::find(out.bots.begin(), out.bots.end(), name) == out.bots.end())
                out.bots.push_back(std::move(name));
        }
        const std::uint64_t wt_time = unsigned_at(wt, "/lastActivityAt").value_or(0);
        const bool wt_unread = bool_at(wt, "/unread", false);
        const std::string status = string_or_empty(wt, "/status");
        const std::string sidebar = string_or_empty(wt, "/sidebarStatus");
        const std::string verdict = string_or_empty(wt, "/terminalVerdict");

        if (const Json* items = json_at(wt, "/linkedItems"); items && items->is_array()) {
            for (std::size_t j = 0; j < items->size(); ++j) {
                const Json& item = (*items)[j];
                if (!item.is_object() || !is_needs_you_status(string_or_empty(item, "/status")))
                    continue;
                std::string id;
                if (const std::string* uid = member_string(item, "/uid"))
                    id = *uid;
                else if (auto n = unsigned_at(item, "/number"))
                    id = "item:" + std::to_string(*n);
                else
                    id = wt_key + ":item:" + std::to_string(j);
                std::string text = orca_question_text(item);
                if (text.empty()) text = cleaned(item, "/title", 40);
                if (text.empty()) text = wt_title;
                const std::uint64_t at =
                    unsigned_at(item, "/updatedAt")
                        .value_or(unsigned_at(item, "/lastActivityAt").value_or(wt_time));
                out.needs_you.push_back({"item:" + id + ":" + text, text, at});
            }
        }

        bool covered = false;
        const Json* agents = json_at(wt, "/agents");
        const bool has_agents = agents && agents->is_array() && !agents->empty();
        if (has_agents) {
            for (std::size_t k = 0; k < agents->size(); ++k) {
                const Json& agent = (*agents)[k];
                if (!agent.is_object()) continue;
                std::string key = wt_key + "#ag" + std::to_string(k);
                for (const char* p : {"/orcaSessionId", "/paneKey", "/address"}) {
                    if (const std::string* s = member_string(agent, p)) {
                        key = *s;
                        break;
                    }
                }
                std::string wait_verdict = string_or_empty(agent, "/agentWait/verdict");
                if (!member_string(agent, "/agentWait/verdict"))
                    wait_verdict = string_or_empty(agent, "/waitVerdict");
                const std::string state = string_or_empty(agent, "/state");
                const std::string main_state = string_or_empty(agent, "/mainAgent/state");
                const std::string activity = string_or_empty(agent, "/activity/status");
                const bool waits =
                    is_orca_attention_word(state) || is_orca_attention_word(main_state) ||
                    is_orca_attention_word(activity) || is_orca_attention_word(wait_verdict) ||
                    is_orca_attention_word(verdict);
                const bool works =
                    !waits && (is_orca_working_word(state) || is_orca_working_word(main_state) ||
                               is_orca_working_word(activity));
                std::uint64_t at = wt_time;
                for (const char* p : {"/updatedAt", "/stateStartedAt", "/activity/sortAt"})
                    at = std::max(at, unsigned_at(agent, p).value_or(0));
                std::string agent_title;
                for (const char* p :
                     {"/taskTitle", "/displayName", "/activity/title", "/conversationName"}) {
                    auto c = cleaned(agent, p, 36);
                    if (!c.empty()) {
                        agent_title = std::move(c);
                        break;
                    }
                }
                const std::string last_reply = cleaned(agent, "/lastAssistantMessage", 36);
                std::string question = orca_question_text(agent);
                if (question.empty()) question = cleaned(agent, "/waitReason", 36);
                if (question.empty()) question = agent_title;
                if (waits) {
                    out.waiting.push_back({key, wt_title, question, at});
                    covered = true;
                } else if (works) {
                    out.working_items.push_back({key, wt_title, agent_title, at});
                    covered = true;
                } else if (wt_unread || (bool_at(agent, "/activity/unread", false) &&
                                         bool_at(agent, "/activity/listed", true))) {
                    out.unread.push_back(
                        {key, wt_title, last_reply.empty() ? agent_title : last_reply, at});
                }
            }
        }
        if (!covered) {
            OrcaItem item{wt_key, wt_title, cleaned(wt, "/preview", 36), wt_time};
            if (is_orca_attention_word(status) || is_orca_attention_word(sidebar) ||
                is_orca_attention_word(verdict))
                out.waiting.push_back(std::move(item));
            else if (is_orca_working_word(status) || is_orca_working_word(sidebar))
                out.working_items.push_back(std::move(item));
            else if (!has_agents && wt_unread)
                out.unread.push_back(std::move(item));
        }
    }
    std::stable_sort(out.working_items.begin(), out.working_items.end(), item_order);
    std::stable_sort(out.waiting.begin(), out.waiting.end(), item_order);
    std::stable_sort(out.unread.begin(), out.unread.end(), item_order);
    std::stable_sort(out.needs_you.begin(), out.needs_you.end(),
                     [](const OrcaWaitItem& a, const OrcaWaitItem& b) {
                         if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
                         if (a.text != b.text) return a.text < b.text;
                         return a.key < b.key;
                     });
    return out;
}

std::optional<std::vector<OrcaWaitItem>> parse_orca_bot_items(std::string_view text) {
    Json root;
    auto items = listing(text, "/result/items", "/items", root);
    if (!items) return std::nullopt;
    const std::string bot_label = cleaned(root, "/result/botName", 20);
    std::vector<OrcaWaitItem> out;
    for (std::size_t j = 0; j < items->size(); ++j) {
        const Json& item = (*items)[j];
        if (!item.is_object() || !is_needs_you_status(string_or_empty(item, "/status"))) continue;
        std::string id;
        if (const std::string* uid = member_string(item, "/uid"))
            id = *uid;
        else if (auto n = unsigned_at(item, "/number"))
            id = "num:" + std::to_string(*n);
        else
            id = "bot-item:" + std::to_string(j);
        std::string text = orca_question_text(item);
        if (text.empty()) text = cleaned(item, "/title", 40);
        if (text.empty()) text = bot_label;
        std::uint64_t at = 0;
        for (const char* p : {"/updatedAt", "/lastActivityAt", "/createdAt"}) {
            if (auto v = unsigned_at(item, p)) {
                at = *v;
                break;
            }
        }
        out.push_back({"bot:" + id + ":" + text, text, at});
    }
    std::stable_sort(out.begin(), out.end(), [](const OrcaWaitItem& a, const OrcaWaitItem& b) {
        if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
        return a.key < b.key;
    });
    return out;
}

}  // namespace nimbalo::ai_monitor
