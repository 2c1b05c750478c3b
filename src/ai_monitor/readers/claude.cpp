#include "ai_monitor/readers/claude.hpp"

#include "ai_monitor/json_lines.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::uint64_t kTailBytes = 16384;
constexpr std::size_t kTailLines = 12;
constexpr std::uint64_t kActiveMs = 7000;
constexpr std::size_t kTitleWidth = 44;

enum class Marker { None, Ask, Tool, End };

struct LogReading {
    std::string title;
    Marker marker = Marker::None;
};

std::string assistant_text(const Json& line) {
    const Json* content = json_at(line, "/message/content");
    if (!content || !content->is_array()) return {};
    for (auto it = content->rbegin(); it != content->rend(); ++it) {
        if (!it->is_object()) continue;
        if (json_string_at(*it, "/type") != "text") continue;
        const Json* text = json_at(*it, "/text");
        if (!text || !text->is_string()) continue;
        auto cleaned = clean_snippet(text->get_ref<const std::string&>(), kTitleWidth);
        if (!cleaned.empty()) return cleaned;
    }
    return {};
}

LogReading read_log(const std::filesystem::path& log) {
    LogReading out;
    std::string text = read_tail_text(log, kTailBytes);
    for (std::string_view raw : newest_lines(text, kTailLines)) {
        std::string_view line = trim_unicode(raw);
        if (line.empty()) continue;
        Json j = parse_log_line(line);
        if (j.is_discarded()) continue;
        std::string_view kind = json_string_at(j, "/type");
        if (out.title.empty()) {
            if (kind == "last-prompt") {
                if (const Json* p = json_at(j, "/lastPrompt"); p && p->is_string())
                    out.title = clean_snippet(p->get_ref<const std::string&>(), kTitleWidth);
            } else if (kind == "assistant") {
                out.title = assistant_text(j);
            }
        }
        if (out.marker != Marker::None || kind == "last-prompt" || kind == "cost-state") continue;
        const Json* stop = json_at(j, "/message/stop_reason");
        if (stop && stop->is_string()) {
            const auto& s = stop->get_ref<const std::string&>();
            if (s == "end_turn") out.marker = Marker::End;
            if (s == "tool_use") out.marker = Marker::Tool;
        } else if (kind == "user" || kind == "api-request" || kind == "api-request-blob") {
            out.marker = Marker::Ask;
        }
    }
    return out;
}

std::string with_title(std::string_view word, const std::string& title, std::string_view bare) {
    return title.empty() ? std::string(bare) : std::string(word) + " · " + title;
}

}  // namespace

AiStatus read_claude_status(const ReaderInput& in, ClaudeMemory& m) {
    AiStatus out = new_idle_ai_status("claude", "Claude Code");
    const auto root = in.places.home / ".claude";
    out.installed = path_exists(root);
    if (!path_exists(root / "projects")) return out;
    auto newest = m.logs.newest(root / "projects");
    if (!newest) return out;

    const std::uint64_t age = age_ms(in.now, newest->stamp.mtime_ms);
    if (m.log == newest->path && m.log_stamp == newest->stamp) {
        if (age > kActiveMs && m.working) {
            m.working = false;
            m.held_since = in.now;
            constexpr std::string_view running = "执行中 · ";
            m.detail = m.detail.starts_with(running) ? "已回复 · " + m.detail.substr(running.size())
                                                     : std::string("已回复");
        }
    } else {
        m.log = newest->path;
        m.log_stamp = newest->stamp;
        LogReading log = read_log(newest->path);
        const bool fresh = age <= kActiveMs;
        if (fresh && (log.marker == Marker::Ask || log.marker == Marker::Tool)) {
            m.working = true;
            m.held_since = 0;
            m.detail = with_title("执行中", log.title, "执行中…");
        } else if (fresh && log.marker == Marker::None && m.working) {
            // The log is being written but its tail holds no deciding line (one long tool
            // result fills it): the turn is still running.
        } else if (!in.first_scan && (log.marker == Marker::End || m.working)) {
            m.working = false;
            m.held_since = in.now;
            m.detail = log.marker == Marker::Tool ? with_title("待确认", log.title, "待确认")
                                                  : with_title("已回复", log.title, "已回复");
        }
    }

    if (m.working) {
        out.state = "working";
        out.detail = m.detail.empty() ? "执行中…" : m.detail;
        out.updated_at = m.log_stamp.mtime_ms;
    } else if (m.held_since != 0) {
        const std::uint64_t limit =
            m.detail.starts_with("待确认") ? kWaitingHoldMs : kFinishedHoldMs;
        if (!hold_within(in.now, m.held_since, limit)) {
            m.held_since = 0;
        } else if (m.held_since > in.dismissed) {
            out.state = "attention";
            out.detail = m.detail.empty() ? "已回复" : m.detail;
            out.updated_at = m.held_since;
        }
    }
    return out;
}

}  // namespace nimbalo::ai_monitor
