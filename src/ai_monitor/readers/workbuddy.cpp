#include "ai_monitor/readers/workbuddy.hpp"

#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWidth = 44;
constexpr std::uint64_t kWorkingLeaseMs = 90'000;

const std::string kQuery =
    "SELECT id, coalesce(nullif(custom_title,''), title, ''), status, coalesce(unread, 0), "
    "updated_at, typeof(id), typeof(coalesce(nullif(custom_title,''), title, '')), "
    "typeof(status) FROM sessions WHERE deleted_at IS NULL ORDER BY updated_at DESC LIMIT 8";

bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

std::string working_detail(const std::map<std::string, std::string>& running) {
    std::string t = running.empty() ? "" : clean_snippet(running.begin()->second, kWidth);
    return labelled("处理中", t, "处理中…");
}

AiStatus from_memory(const ReaderInput& in, WorkBuddyMemory& m, AiStatus out) {
    if (show_hold(m.hold, in, out)) return out;
    auto last = in.last_states.find("workbuddy");
    if (last == in.last_states.end() || last->second != "working") return out;
    if (age_ms(in.now, m.last_working) > kWorkingLeaseMs) {
        m.running.clear();
        return out;
    }
    out.state = "working";
    out.detail = working_detail(m.running);
    out.updated_at = m.last_working;
    return out;
}

}  // namespace

AiStatus read_workbuddy_status(const ReaderInput& in, WorkBuddyMemory& m) {
    AiStatus out = new_idle_ai_status("workbuddy", "WorkBuddy");
    const fs::path folder = in.places.home / ".workbuddy";
    out.installed = path_exists(folder);
    const fs::path db_path = folder / "workbuddy.db";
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

    std::map<std::string, std::string> now_running;
    std::map<std::string, std::int64_t> now_unread;
    std::optional<Hold> event;
    for (const auto& row : result.rows) {
        auto id = text_value(row, 0, 5);
        auto title = text_value(row, 1, 6);
        auto status = text_value(row, 2, 7);
        if (!id || !title || !status) continue;
        const std::int64_t unread = int_value(row, 3).value_or(0);
        now_unread[*id] = unread;
        const std::string lower = to_lower_unicode(*status);
        const std::string t = clean_snippet(*title, kWidth);
        if (contains_any(lower, {"wait", "approv", "input", "interrupt"})) {
            if (!event) event = Hold{labelled("待确认", t, "待确认"), 0, true};
        } else if (contains_any(lower, {"run", "stream", "work", "progress"})) {
            now_running[*id] = *title;
        } else if (!in.first_scan) {
            auto prev = m.unread.find(*id);
            const std::int64_t previous = prev == m.unread.end() ? 0 : prev->second;
            if ((unread > previous || m.running.contains(*id)) && !event)
                event = Hold{labelled("已完成", t, "已完成"), 0, false};
        }
    }
    m.stamp = stamp;
    m.unread = std::move(now_unread);

    if (!now_running.empty()) {
        m.last_working = in.now;
        m.hold.reset();
        out.state = "working";
        out.detail = working_detail(now_running);
        out.updated_at = in.now;
    } else if (event) {
        start_hold(m.hold, std::move(*event), in, out);
    } else {
        show_hold(m.hold, in, out);
    }
    m.running = std::move(now_running);
    return out;
}

}  // namespace nimbalo::ai_monitor
