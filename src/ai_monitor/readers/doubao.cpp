#include "ai_monitor/readers/doubao.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <charconv>

#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFrontendTail = 24576;
constexpr std::uint64_t kAgentTail = 8192;
constexpr std::uint64_t kWorkingMs = 7'000;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

template <class Fn>
void each_entry(const fs::path& dir, Fn fn) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        fn(name);
    }
    ::closedir(d);
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<fs::path> watched_data(const fs::path& d) {
    std::vector<fs::path> out;
    const fs::path storage = d / "sdk_storage";
    each_entry(storage, [&](std::string_view name) {
        if (name == "log" || name == "settings" || !is_dir(storage / name)) return;
        for (const char* f : {"im.db", "im.db-wal", "messages.db", "messages.db-wal"})
            out.push_back(storage / name / f);
    });
    const fs::path idb = d / "Default/IndexedDB";
    each_entry(idb, [&](std::string_view name) {
        if (name.find("chat") == std::string_view::npos || !ends_with(name, ".indexeddb.leveldb"))
            return;
        each_entry(idb / name, [&](std::string_view inner) {
            if (ends_with(inner, ".log")) out.push_back(idb / name / inner);
        });
    });
    return out;
}

// The newest regular file of `dir` named "<prefix>….log".
std::optional<DoubaoStampedFile> newest_log(const fs::path& dir, std::string_view prefix) {
    std::optional<DoubaoStampedFile> best;
    struct timespec best_time {};
    each_entry(dir, [&](std::string_view name) {
        if (!name.starts_with(prefix) || !ends_with(name, ".log")) return;
        const fs::path path = dir / name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        struct timespec t = st.st_mtim.tv_sec < 0 ? timespec{} : st.st_mtim;
        if (best && (t.tv_sec < best_time.tv_sec ||
                     (t.tv_sec == best_time.tv_sec && t.tv_nsec <= best_time.tv_nsec)))
            return;
        best = DoubaoStampedFile{path, file_stamp(path).value_or(Stamp{})};
        best_time = t;
    });
    return best;
}

// Digits right behind the first occurrence of `key`; none when there are none or too many.
std::optional<std::uint64_t> number_after(std::string_view line, std::string_view key) {
    auto at = line.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + key.size());
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    return value;
}

bool changed(const std::optional<DoubaoStampedFile>& seen,
             const std::optional<DoubaoStampedFile>& now) {
    return seen != now;
}

}  // namespace

DoubaoFrontendMarkers doubao_frontend_markers(std::string_view tail) {
    DoubaoFrontendMarkers out;
    std::size_t start = 0;
    while (start <= tail.size()) {
        std::size_t nl = tail.find('\n', start);
        std::string_view raw =
            tail.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? tail.size() + 1 : nl + 1;
        std::string line;
        line.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (!(raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '"')) line += raw[i];
        if (line.find("\"app_icon_badge_total_changed\"") != std::string::npos) {
            out.badge_seen = true;
            auto total = number_after(line, "\"total\":");
            if (!total) total = number_after(line, "\"doubao_unread_total\":");
            out.unread_total = total.value_or(0);
            out.interaction_count = number_after(line, "\"interaction_count\":").value_or(0);
        }
        if (line.find("\"gui_coding_status_toast_visibility_changed\"") != std::string::npos) {
            constexpr std::string_view key = "\"task_id\":\"";
            auto at = line.find(key);
            bool running = false;
            if (at != std::string::npos) {
                auto close = line.find('"', at + key.size());
                running = close != std::string::npos && close > at + key.size();
            }
            out.running_task = running;
        }
    }
    return out;
}

bool doubao_agent_active(std::string_view tail) {
    constexpr std::string_view marker = "agent_infra invoke, method=";
    constexpr std::string_view routine[] = {
        "local_runtime:is_supported", "local_runtime:env:ensure_prepared",
        "local_runtime:env:query_prepare", "local_runtime:env:get_shell_type",
        "local_runtime:env:set_shell_type"};
    for (std::string_view line : newest_lines(tail, SIZE_MAX)) {
        auto at = line.find(marker);
        if (at == std::string_view::npos) continue;
        std::string_view method = line.substr(at + marker.size());
        method = method.substr(0, method.find(','));
        method = trim_unicode(method);
        if (method.empty()) continue;
        bool usual = false;
        for (auto r : routine) usual = usual || method == r;
        if (!usual) return true;
    }
    return false;
}

AiStatus read_doubao_status(const DoubaoApp& app, const ReaderInput& in, DoubaoMemory& m) {
    AiStatus out = new_idle_ai_status(app.id, app.name);
    out.installed = tool_installed(app.id, in.places);
    auto data = in.places.app_support(app.folder);
    if (!data) return out;

    const Stamp data_stamp = combined_file_stamp(watched_data(*data)).value_or(Stamp{});
    const auto frontend = newest_log(*data / "sdk_storage/log", "saman_frontend_");
    const auto agent = newest_log(*data / "sdk_storage/log/agent_infra", "agent_infra_");

    if (in.first_scan) {
        m.data_stamp = data_stamp;
        m.frontend_log = frontend;
        m.agent_log = agent;
        if (frontend) {
            auto markers = doubao_frontend_markers(read_tail_text(frontend->path, kFrontendTail));
            if (markers.badge_seen) {
                m.badge_seen = true;
                m.unread_total = markers.unread_total;
                m.interaction_count = markers.interaction_count;
            }
        }
        return out;
    }

    if (changed(m.frontend_log, frontend)) {
        m.frontend_log = frontend;
        if (frontend) {
            auto markers = doubao_frontend_markers(read_tail_text(frontend->path, kFrontendTail));
            if (markers.badge_seen) {
                if (m.badge_seen) {
                    if (markers.interaction_count > m.interaction_count) {
                        m.working = false;
                        m.detail.clear();
                        m.held = "等待交互确认";
                        m.held_at = in.now;
                        m.held_long = true;
                    } else if (markers.unread_total > m.unread_total) {
                        m.working = false;
                        m.detail.clear();
                        m.held = "有新回复";
                        m.held_at = in.now;
                        m.held_long = false;
                    } else if (markers.unread_total == 0 && markers.interaction_count == 0 &&
                               (m.unread_total != 0 || m.interaction_count != 0)) {
                        m.held.reset();
                    }
                }
                m.badge_seen = true;
                m.unread_total = markers.unread_total;
                m.interaction_count = markers.interaction_count;
            }
            if (markers.running_task) {
                m.working = true;
                m.working_since = in.now;
                m.detail = "任务执行中…";
                m.held.reset();
            }
        }
    }
    if (changed(m.agent_log, agent)) {
        m.agent_log = agent;
        if (agent && doubao_agent_active(read_tail_text(agent->path, kAgentTail))) {
            m.working = true;
            m.working_since = in.now;
            m.detail = "Agent 执行中…";
            m.held.reset();
        }
    }
    if (data_stamp != m.data_stamp) {
        m.data_stamp = data_stamp;
        m.working = true;
        m.working_since = in.now;
        if (m.detail.empty()) m.detail = "回复中…";
        m.held.reset();
    }
    if (m.working) {
        if (age_ms(in.now, m.working_since) <= kWorkingMs) {
            out.state = "working";
            out.detail = m.detail.empty() ? "处理中…" : m.detail;
            out.updated_at = m.working_since;
            return out;
        }
        m.working = false;
        m.detail.clear();
        if (!m.held) {
            m.held = "有新回复";
            m.held_at = in.now;
            m.held_long = false;
        }
    }
    if (m.held) {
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

}  // namespace nimbalo::ai_monitor
