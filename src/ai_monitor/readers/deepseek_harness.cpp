#include "ai_monitor/readers/deepseek_harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "ai_monitor/json_lines.hpp"
#include "ai_monitor/readers/kit.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWidth = 44;
constexpr std::uint64_t kRecordLeaseMs = 90'000;
constexpr std::uint64_t kActivityLeaseMs = 7'000;
// Records hold a turn outline; one far beyond this is not a state record.
constexpr std::uint64_t kRecordMax = 32ull * 1024 * 1024;

struct Listed {
    fs::path path;
    Stamp stamp;
    std::string stem;
};

struct SessionLog {
    fs::path path;
    Stamp stamp;
    std::string conversation;
};

fs::path tool_home(const Places& places) {
    const char* dsh = std::getenv("DSH_HOME");
    if (dsh && *dsh) return fs::path(dsh);
    return places.home / ".dsh";
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<Listed> list_records(const fs::path& folder, std::size_t length) {
    std::vector<Listed> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "json") continue;
        const fs::path path = folder / e->d_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto stamp = file_stamp(path);
        if (!stamp) continue;
        out.push_back({path, *stamp, replace_invalid_utf8(name.substr(0, dot))});
    }
    ::closedir(d);
    std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) {
        return a.stamp.mtime_ms > b.stamp.mtime_ms;
    });
    if (out.size() > length) out.resize(length);
    return out;
}

void walk_logs(const fs::path& dir, const std::string& parent, int level,
               std::optional<SessionLog>& best) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const fs::path path = dir / e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (level < 3) walk_logs(path, replace_invalid_utf8(name), level + 1, best);
        } else if (S_ISREG(st.st_mode) && name.starts_with("session") &&
                   (ends_with(name, ".jsonl") || ends_with(name, ".jsonl.zstd"))) {
            auto stamp = file_stamp(path);
            if (stamp && (!best || stamp->mtime_ms > best->stamp.mtime_ms))
                best = SessionLog{path, *stamp, parent};
        }
    }
    ::closedir(d);
}

std::optional<SessionLog> newest_session_log(const fs::path& folder) {
    std::optional<SessionLog> best;
    walk_logs(folder, replace_invalid_utf8(folder.filename().string()), 0, best);
    return best;
}

std::optional<std::uint64_t> unsigned_at(const Json& v, const char* pointer) {
    const Json* n = json_at(v, pointer);
    if (!n || !n->is_number_integer()) return std::nullopt;
    if (n->is_number_unsigned()) return n->get<std::uint64_t>();
    auto s = n->get<std::int64_t>();
    if (s < 0) return std::nullopt;
    return static_cast<std::uint64_t>(s);
}

bool present_not_null(const Json& v, const char* pointer) {
    const Json* n = json_at(v, pointer);
    return n && !n->is_null();
}

bool non_empty(const Json& v, const char* pointer) {
    const Json* n = json_at(v, pointer);
    return n && (n->is_array() || n->is_object()) && !n->empty();
}

std::string cleaned_at(const Json& v, const char* pointer) {
    const Json* n = json_at(v, pointer);
    return n && n->is_string() ? clean_snippet(n->get_ref<const std::string&>(), kWidth) : "";
}

std::optional<DshRecordSummary> read_summary(const fs::path& file) {
    auto bytes = read_tool_file(file, kRecordMax);
    if (!bytes) return std::nullopt;
    Json j = parse_log_line(*bytes);
    if (j.is_discarded()) return std::nullopt;
    return summarize_dsh_record(j);
}

std::string t_or(const std::string& a, const std::string& b) {
    return a.empty() ? b : a;
}
std::string record_working_text(const DshRecordSummary& s) {
    return labelled(s.pending_calls ? "执行中" : "运行中", t_or(s.prompt, s.title),
                    s.pending_calls ? "执行中…" : "运行中…");
}
std::string activity_text(const std::optional<DshRecordSummary>& s) {
    if (!s) return "运行中…";
    return labelled("运行中", t_or(s->prompt, s->title), "运行中…");
}
std::string waiting_text(const DshRecordSummary& s) {
    return labelled("待确认", t_or(s.question, s.title), "等你确认");
}
std::string finished_text(const std::optional<DshRecordSummary>& s) {
    if (!s) return "已完成";
    return labelled("已完成", t_or(s->response, s->title), "已完成");
}

void stop_working(DshMemory& m) {
    m.working = false;
    m.activity_only = false;
    m.detail.clear();
}
void hold(DshMemory& m, std::string text, std::uint64_t now, bool long_hold) {
    m.held = std::move(text);
    m.held_at = now;
    m.held_long = long_hold;
}
void work(DshMemory& m, std::string detail, std::uint64_t since, bool activity_only) {
    m.working = true;
    m.activity_only = activity_only;
    m.working_since = since;
    m.detail = std::move(detail);
    m.held.reset();
}

AiStatus entry(const ReaderInput& in, DshMemory& m, AiStatus out) {
    if (m.working) {
        out.state = "working";
        out.detail = m.detail.empty() ? "运行中…" : m.detail;
        out.updated_at = m.working_since;
    } else if (m.held) {
        const std::uint64_t limit = m.held_long ? kWaitingHoldMs : kFinishedHoldMs;
        if (hold_shown(in.now, m.held_at, limit, in.dismissed)) {
            out.state = "attention";
            out.detail = *m.held;
            out.updated_at = m.held_at;
        } else {
            m.held.reset();
        }
    }
    return out;
}

}  // namespace

std::optional<DshRecordSummary> summarize_dsh_record(const Json& record) {
    const Json* rows = json_at(record, "/record/rows");
    if (!rows) return std::nullopt;
    const Json& r = *rows;
    DshRecordSummary s;
    s.seq = unsigned_at(r, "/turnBoundary/seq").value_or(0);
    s.last_turn = unsigned_at(r, "/turnBoundary/val/lastTurn")
                      .value_or(unsigned_at(r, "/sessionStats/val/turns").value_or(0));
    s.ended = json_string_at(r, "/turnBoundary/val/lastStepBoundary/kind") == "end";
    const Json* waiting_flag = json_at(r, "/approvalState/val/waiting");
    s.waiting = (waiting_flag && waiting_flag->is_boolean() && waiting_flag->get<bool>()) ||
                non_empty(r, "/approvalState/val/pending") ||
                non_empty(r, "/approvalState/val/requests");
    const Json* active = json_at(r, "/userQuestions/val/questions/active");
    if (active && active->is_array() && !active->empty()) {
        s.waiting = true;
        const Json& first = active->front();
        if (first.is_string()) {
            s.question = clean_snippet(first.get_ref<const std::string&>(), kWidth);
        } else if (first.is_object()) {
            for (const char* key : {"/question", "/prompt", "/title", "/text"}) {
                const Json* q = json_at(first, key);
                if (q && q->is_string()) {
                    s.question = clean_snippet(q->get_ref<const std::string&>(), kWidth);
                    break;
                }
            }
        }
    }
    const Json* pending = json_at(r, "/sessionStats/val/pendingCalls");
    s.pending_calls = pending && pending->is_object() && !pending->empty();
    const Json* turn_open = json_at(r, "/approvalState/val/turnOpen");
    const bool open = present_not_null(r, "/turnBoundary/val/openTurnStartSeq") ||
                      (turn_open && turn_open->is_boolean() && turn_open->get<bool>()) ||
                      present_not_null(r, "/sessionStats/val/openStep");
    s.running = !s.waiting && (open || s.pending_calls);
    s.title = cleaned_at(r, "/title/val");
    const Json* turns = json_at(r, "/turnOutline/val/turns");
    if (turns && turns->is_array() && !turns->empty() && turns->back().is_object()) {
        s.prompt = cleaned_at(turns->back(), "/prompt");
        s.response = cleaned_at(turns->back(), "/response");
    }
    return s;
}

AiStatus read_deepseek_harness_status(const ReaderInput& in, DshMemory& m) {
    AiStatus out = new_idle_ai_status("deepseek_harness", "DeepSeek Harness");
    out.installed = tool_installed("deepseek_harness", in.places);
    const fs::path home = tool_home(in.places);
    const fs::path records = home / "storages/session_projcache/sessions";
    const fs::path sessions = home / "sessions";
    auto record_of = [&](const std::string& id) { return records / (id + ".json"); };

    if (in.first_scan) {
        auto listed = list_records(records, 16);
        std::optional<DshRecordSummary> newest;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            auto s = read_summary(listed[i].path);
            if (!s) continue;
            m.seen_turns[listed[i].stem] = {s->last_turn, s->seq};
            if (i == 0) newest = s;
        }
        if (!listed.empty()) m.record_file = DshStampedFile{listed[0].path, listed[0].stamp};
        auto log = newest_session_log(sessions);
        if (log) m.session_log = DshStampedFile{log->path, log->stamp};
        if (newest && age_ms(in.now, listed[0].stamp.mtime_ms) <= kRecordLeaseMs &&
            newest->running) {
            work(m, record_working_text(*newest), listed[0].stamp.mtime_ms, false);
        } else if (log && age_ms(in.now, log->stamp.mtime_ms) <= kActivityLeaseMs) {
            const fs::path rec = record_of(log->conversation);
            auto rec_stamp = file_stamp(rec);
            auto summary = rec_stamp ? read_summary(rec) : std::nullopt;
            const bool settled = rec_stamp && summary &&
                                 rec_stamp->mtime_ms >= log->stamp.mtime_ms && summary->ended &&
                                 !summary->running;
            if (!settled) work(m, activity_text(summary), log->stamp.mtime_ms, true);
        }
        if (m.working) {
            out.state = "working";
            out.detail = m.detail.empty() ? "运行中…" : m.detail;
            out.updated_at = m.working_since;
        }
        return out;
    }

    auto listed = list_records(records, 1);
    std::optional<DshStampedFile> record;
    if (!listed.empty()) record = DshStampedFile{listed[0].path, listed[0].stamp};
    auto log = newest_session_log(sessions);
    const bool record_changed = record && m.record_file != record;
    const bool log_changed = log && m.session_log != std::optional<DshStampedFile>(
                                                         DshStampedFile{log->path, log->stamp});

    if (!record_changed && !log_changed) {
        if (m.working) {
            const std::uint64_t lease = m.activity_only ? kActivityLeaseMs : kRecordLeaseMs;
            if (age_ms(in.now, m.working_since) > lease) {
                const bool activity = m.activity_only;
                stop_working(m);
                if (activity) {
                    std::optional<fs::path> rec;
                    if (m.session_log) {
                        fs::path by_log = record_of(replace_invalid_utf8(
                            m.session_log->path.parent_path().filename().string()));
                        if (path_exists(by_log)) rec = by_log;
                    }
                    if (!rec && m.record_file) rec = m.record_file->path;
                    hold(m, finished_text(rec ? read_summary(*rec) : std::nullopt), in.now, false);
                }
            }
        }
        return entry(in, m, out);
    }

    if (record) m.record_file = record;
    if (log) m.session_log = DshStampedFile{log->path, log->stamp};
    std::optional<fs::path> candidate;
    std::uint64_t candidate_time = 0;
    std::string id;
    if (record_changed) {
        candidate = listed[0].path;
        candidate_time = listed[0].stamp.mtime_ms;
        id = listed[0].stem;
    }
    const std::uint64_t log_time = log ? log->stamp.mtime_ms : 0;
    if (log && log_changed) {
        const fs::path rec = record_of(log->conversation);
        if (!candidate || (candidate_time < log_time && path_exists(rec))) {
            id = log->conversation;
            if (auto st = file_stamp(rec)) {
                candidate = rec;
                candidate_time = st->mtime_ms;
            } else {
                candidate.reset();
            }
        }
    }
    std::optional<DshRecordSummary> summary = candidate ? read_summary(*candidate) : std::nullopt;
    if (!summary) candidate_time = 0;
    auto seen = m.seen_turns.find(id);
    const bool found = seen != m.seen_turns.end();
    const auto previous = found ? seen->second : std::pair<std::uint64_t, std::uint64_t>{0, 0};
    if (summary && !id.empty()) m.seen_turns[id] = {summary->last_turn, summary->seq};

    if (!summary) {
        if (log_changed && age_ms(in.now, log_time) <= kActivityLeaseMs)
            work(m, activity_text(std::nullopt), in.now, true);
        return entry(in, m, out);
    }
    const auto& s = *summary;
    if (s.waiting) {
        stop_working(m);
        hold(m, waiting_text(s), in.now, true);
        return entry(in, m, out);
    }
    if (s.running) {
        work(m, record_working_text(s), in.now, false);
        return entry(in, m, out);
    }
    const bool quiet = !log_changed || age_ms(in.now, log_time) >= 7001;
    const bool newer = candidate_time >= log_time;
    if (quiet || (newer && s.ended)) {
        const bool new_turn = s.last_turn != 0 && (found ? s.last_turn > previous.first : s.ended);
        const bool advanced = s.last_turn != 0 && s.ended && !s.response.empty() && found &&
                              s.last_turn == previous.first && s.seq > previous.second;
        if (new_turn || advanced || m.working) {
            stop_working(m);
            hold(m, finished_text(s), in.now, false);
        }
        return entry(in, m, out);
    }
    work(m, activity_text(s), in.now, true);
    return entry(in, m, out);
}

}  // namespace nimbalo::ai_monitor
