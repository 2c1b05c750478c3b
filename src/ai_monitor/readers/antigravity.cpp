#include "ai_monitor/readers/antigravity.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "ai_monitor/json_lines.hpp"
#include "common/text.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTranscriptTail = 12288;
constexpr std::size_t kTranscriptWidth = 46;
constexpr std::size_t kWidth = 44;
constexpr std::uint64_t kWorkingLeaseMs = 90'000;
constexpr std::size_t kRows = 6;

const std::string kQuery =
    "SELECT conversation_id, title, preview, status, not_fully_idle, typeof(conversation_id), "
    "typeof(title), typeof(preview), typeof(status) FROM conversation_summaries "
    "ORDER BY last_modified_time DESC LIMIT 6";

struct Conversation {
    std::string id, title, preview, status;
    std::int64_t not_fully_idle = 0;
};

// A conversation id names a folder of its own: never a path of several parts.
bool plain_name(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::string conversation_text(const fs::path& folder, const Conversation& c) {
    if (auto t = read_antigravity_transcript(folder, c.id)) return *t;
    if (auto p = clean_snippet(c.preview, kWidth); !p.empty()) return p;
    return clean_snippet(c.title, kWidth);
}

std::string running_detail(const std::map<std::string, std::string>& running) {
    std::string t = running.empty() ? "" : truncate_with_ellipsis(running.begin()->second, kWidth);
    return labelled("执行中", t, "执行中…");
}

AiStatus from_memory(const ReaderInput& in, AntigravityMemory& m, AiStatus out) {
    if (show_hold(m.hold, in, out)) return out;
    auto last = in.last_states.find("antigravity");
    if (last == in.last_states.end() || last->second != "working") return out;
    if (age_ms(in.now, m.last_working) > kWorkingLeaseMs) {
        m.running.clear();
        return out;
    }
    out.state = "working";
    out.detail = running_detail(m.running);
    out.updated_at = m.last_working;
    return out;
}

}  // namespace

std::set<std::string> orca_conversation_ids(const fs::path& home) {
    std::set<std::string> ids;
    for (const auto& dir : token_stats::orca_brain_dirs(home)) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::stat((dir / e->d_name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            ids.insert(replace_invalid_utf8(name));
        }
        ::closedir(d);
    }
    return ids;
}

std::optional<std::string> read_antigravity_transcript(const fs::path& folder,
                                                       std::string_view id) {
    if (!plain_name(id)) return std::nullopt;
    const fs::path file =
        folder / "brain" / fs::path(std::string(id)) / ".system_generated/logs/transcript.jsonl";
    std::string text = read_tail_text(file, kTranscriptTail);
    std::optional<std::string> user;
    for (std::string_view raw : newest_lines(text, SIZE_MAX)) {
        std::string_view line = trim_unicode(raw);
        if (line.empty()) continue;
        Json j = parse_log_line(line);
        if (!j.is_object()) continue;
        std::string_view kind = json_string_at(j, "/type");
        if (kind == "PLANNER_RESPONSE") {
            for (const char* key : {"/response", "/content", "/text"}) {
                const Json* v = json_at(j, key);
                if (!v || !v->is_string()) continue;
                auto cleaned = clean_snippet(v->get_ref<const std::string&>(), kTranscriptWidth);
                if (!cleaned.empty()) return cleaned;
            }
        } else if (kind == "USER_INPUT" && !user) {
            const Json* v = json_at(j, "/content");
            if (v && v->is_string()) {
                auto cleaned = clean_snippet(v->get_ref<const std::string&>(), kTranscriptWidth);
                if (!cleaned.empty()) user = std::move(cleaned);
            }
        }
    }
    return user;
}

AiStatus read_antigravity_status(const ReaderInput& in, AntigravityMemory& m) {
    AiStatus out = new_idle_ai_status("antigravity", "Antigravity");
    const fs::path folder = in.places.home / ".gemini/antigravity";
    out.installed = path_exists(folder);
    const fs::path db_path = folder / "conversation_summaries.db";
    if (!path_exists(db_path)) return out;

    const Stamp stamp =
        combined_file_stamp({db_path, fs::path(db_path.string() + "-wal")}).value_or(Stamp{});
    if (!in.first_scan && (stamp == m.stamp || m.failed.holds(db_path, stamp, in.now)))
        return from_memory(in, m, out);

    SqlRows result = query_tool_db(db_path, kQuery);
    if (result.failed) {
        m.failed.remember(db_path, stamp, in.now);
        return from_memory(in, m, out);
    }

    const std::set<std::string> skip =
        in.orca_disabled ? std::set<std::string>{} : orca_conversation_ids(in.places.home);
    std::optional<Conversation> waiting;
    std::map<std::string, std::string> now_running;
    for (std::size_t r = 0; r < result.rows.size() && r < kRows; ++r) {
        const auto& row = result.rows[r];
        auto id = text_value(row, 0, 5);
        auto title = text_value(row, 1, 6);
        auto status = text_value(row, 3, 8);
        if (!id || !title || !status) continue;
        Conversation c{*id, *title, text_value(row, 2, 7).value_or(""), *status,
                       int_value(row, 4).value_or(0)};
        if (skip.contains(c.id)) continue;
        const std::string upper = to_upper_unicode(c.status);
        bool waits = false;
        for (std::string_view word : {"WAIT", "APPROV", "PENDING", "ASK"})
            waits = waits || upper.find(word) != std::string::npos;
        if (waits) {
            if (!waiting) waiting = c;
            continue;
        }
        if (c.not_fully_idle != 0 || upper.find("RUNNING") != std::string::npos)
            now_running[c.id] = conversation_text(folder, c);
    }
    m.stamp = stamp;

    if (waiting) {
        start_hold(
            m.hold,
            Hold{labelled("待确认", conversation_text(folder, *waiting), "等你确认"), 0, true}, in,
            out);
    } else if (!now_running.empty()) {
        m.last_working = in.now;
        m.hold.reset();
        out.state = "working";
        out.detail = running_detail(now_running);
        out.updated_at = in.now;
    } else if (!in.first_scan && !m.running.empty()) {
        const auto& [id, stored] = *m.running.begin();
        std::string text =
            read_antigravity_transcript(folder, id).value_or(clean_snippet(stored, kWidth));
        start_hold(m.hold, Hold{labelled("已完成", text, "已完成"), 0, false}, in, out);
    } else if (!in.first_scan) {
        show_hold(m.hold, in, out);
    }
    m.running = std::move(now_running);
    return out;
}

}  // namespace nimbalo::ai_monitor
