#include "ai_monitor/readers/codex.hpp"

#include "ai_monitor/json_lines.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::uint64_t kTailBytes = 16384;
constexpr std::size_t kTailLines = 12;
constexpr std::uint64_t kActiveMs = 7000;
constexpr std::size_t kTitleWidth = 44;
// The state file is small; a larger one is not the application's state file.
constexpr std::uint64_t kStateFileMax = 64ull * 1024 * 1024;

enum class Marker { None, Active, Done };

struct LogReading {
    std::string title;
    Marker marker = Marker::None;
};

std::optional<std::uint64_t> unread_count(const Json& state) {
    const Json* by_identity = json_at(state, "/electron-thread-read-state-v1/unreadByIdentity");
    if (!by_identity || !by_identity->is_object()) return std::nullopt;
    std::uint64_t count = 0;
    for (const auto& [identity, threads] : by_identity->items()) {
        if (!threads.is_object()) continue;
        for (const auto& [thread, unread] : threads.items())
            if (unread.is_array()) count += unread.size();
    }
    return count;
}

std::string message_text(const Json& line) {
    const Json* content = json_at(line, "/payload/content");
    if (!content || !content->is_array()) return {};
    for (auto it = content->rbegin(); it != content->rend(); ++it) {
        if (!it->is_object()) continue;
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
        std::string_view ptype = json_string_at(j, "/payload/type");
        if (out.title.empty()) {
            if (ptype == "task_complete") {
                if (const Json* m = json_at(j, "/payload/last_agent_message"); m && m->is_string())
                    out.title = clean_snippet(m->get_ref<const std::string&>(), kTitleWidth);
            } else if (json_string_at(j, "/type") == "response_item" && ptype == "message" &&
                       json_string_at(j, "/payload/role") == "assistant") {
                out.title = message_text(j);
            }
        }
        if (out.marker != Marker::None) continue;
        if (ptype == "task_complete" || ptype == "turn_aborted") {
            out.marker = Marker::Done;
        } else if (ptype == "task_started" || ptype == "user_message" ||
                   ptype == "agent_reasoning" || ptype == "function_call") {
            out.marker = Marker::Active;
        }
    }
    return out;
}

std::string with_title(std::string_view word, const std::string& title, std::string_view bare) {
    return title.empty() ? std::string(bare) : std::string(word) + " · " + title;
}

void read_unread(const ReaderInput& in, CodexMemory& m, const std::filesystem::path& file) {
    auto stamp = file_stamp(file);
    if (!stamp || *stamp == m.state_stamp) return;
    m.state_stamp = *stamp;
    auto bytes = read_tool_file(file, kStateFileMax);
    if (!bytes) return;
    Json state = parse_log_line(*bytes);
    if (state.is_discarded()) return;
    auto count = unread_count(state);
    if (!count) return;
    if (!in.first_scan && *count > m.unread) {
        m.held_since = in.now;
        m.detail = "有新回复";
    }
    m.unread = *count;
}

}  // namespace

AiStatus read_codex_status(const ReaderInput& in, CodexMemory& m) {
    AiStatus out = new_idle_ai_status("codex", "Codex");
    const auto root = in.places.home / ".codex";
    out.installed = in.places.app_present("ChatGPT") || path_exists(root);

    read_unread(in, m, root / ".codex-global-state.json");

    std::optional<NewestFile> newest;
    if (path_exists(root / "sessions")) newest = m.logs.newest(root / "sessions");
    if (newest) {
        const std::uint64_t age = age_ms(in.now, newest->stamp.mtime_ms);
        if (m.log == newest->path && m.log_stamp == newest->stamp) {
            if (age > kActiveMs && m.working) {
                m.working = false;
                m.held_since = in.now;
                constexpr std::string_view running = "运行中 · ";
                m.detail = m.detail.starts_with(running)
                               ? "已完成 · " + m.detail.substr(running.size())
                               : std::string("已完成");
            }
        } else {
            m.log = newest->path;
            m.log_stamp = newest->stamp;
            LogReading log = read_log(newest->path);
            const bool fresh = age <= kActiveMs;
            if (fresh && log.marker == Marker::Active) {
                m.working = true;
                m.held_since = 0;
                m.detail = with_title("运行中", log.title, "运行中…");
            } else if (fresh && log.marker == Marker::None && m.working) {
                // Still being written, but the tail holds no deciding line (a long tool output
                // or a run of token counts): the task is still running.
            } else if (!in.first_scan && (log.marker == Marker::Done || m.working)) {
                m.working = false;
                m.held_since = in.now;
                m.detail = with_title("已完成", log.title, "已完成");
            }
        }
    }

    if (m.working) {
        out.state = "working";
        out.detail = m.detail.empty() ? "运行中…" : m.detail;
        out.updated_at = m.log_stamp.mtime_ms;
    } else if (m.held_since != 0) {
        if (!hold_within(in.now, m.held_since, kFinishedHoldMs)) {
            m.held_since = 0;
        } else if (m.held_since > in.dismissed) {
            out.state = "attention";
            out.detail = m.detail.empty() ? "有新回复" : m.detail;
            out.updated_at = m.held_since;
        }
    }
    return out;
}

}  // namespace nimbalo::ai_monitor
