#include "ai_monitor/readers/devin.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "ai_monitor/readers/devin_messages.hpp"
#include "common/sqlite.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kWorkingMs = 90'000;
constexpr std::uint64_t kReplyMs = 7'000;

struct Candidate {
    fs::path path;
    Stamp stamp;
    std::string id;
};

fs::path with_wal(const fs::path& p) {
    return fs::path(p.string() + "-wal");
}

std::optional<Candidate> newest_conversation_db(const std::optional<fs::path>& dir) {
    if (!dir) return std::nullopt;
    DIR* d = ::opendir(dir->c_str());
    if (!d) return std::nullopt;
    std::optional<Candidate> best;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        auto dot = name.rfind('.');
        if (dot == std::string_view::npos || name.substr(dot + 1) != "db") continue;
        const fs::path path = *dir / e->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        auto stamp = combined_file_stamp({path, with_wal(path)});
        if (!stamp) continue;
        if (!best || stamp->mtime_ms > best->stamp.mtime_ms)
            best = Candidate{path, *stamp, replace_invalid_utf8(name.substr(0, dot))};
    }
    ::closedir(d);
    return best;
}

fs::path cli_db_path(const Places& places) {
    const fs::path xdg = places.data_home / "devin/cli/sessions.db";
    if (path_exists(xdg)) return xdg;
    return places.home / ".local/share/devin/cli/sessions.db";
}

void clear_working(DevinMemory& m) {
    m.working = false;
    m.replying = false;
    m.working_detail.clear();
    m.reply_text.clear();
}

void start_working(DevinMemory& m, std::uint64_t since, std::string detail, bool replying,
                   std::string reply) {
    m.working = true;
    m.replying = replying;
    m.working_since = since;
    m.working_detail = std::move(detail);
    m.reply_text = std::move(reply);
}

void finished_hold(DevinMemory& m, const std::string& text, std::uint64_t now) {
    m.hold = Hold{labelled("已完成", text, "已完成"), now, false};
}

AiStatus from_memory(const ReaderInput& in, DevinMemory& m, AiStatus out) {
    if (m.working) {
        out.state = "working";
        out.detail = m.working_detail.empty() ? "运行中…" : m.working_detail;
        out.updated_at = m.working_since;
        return out;
    }
    show_hold(m.hold, in, out);
    return out;
}

void first_scan(const ReaderInput& in, DevinMemory& m, const std::optional<Candidate>& candidate,
                const fs::path& cli_db, const std::optional<Stamp>& cli_stamp) {
    bool started = false;
    if (candidate) {
        auto db = read_devin_acp_db(candidate->path);
        if (!db) m.acp_failed.remember(candidate->path, candidate->stamp, in.now);
        if (db) {
            m.acp_path = candidate->path;
            m.acp_stamp = candidate->stamp;
            if (db->last) {
                m.acp_positions[candidate->id] = db->last->position;
                auto outcome =
                    classify_devin_acp_message(db->last->kind, db->last->payload, db->title);
                const std::uint64_t age = age_ms(in.now, candidate->stamp.mtime_ms);
                if (outcome.kind == DevinOutcome::Working && age <= kWorkingMs) {
                    start_working(m, candidate->stamp.mtime_ms, outcome.text, false, "");
                    started = true;
                } else if (outcome.kind == DevinOutcome::Replied && age <= kReplyMs) {
                    start_working(m, candidate->stamp.mtime_ms,
                                  labelled("回复中", outcome.text, "回复中…"), true, outcome.text);
                    started = true;
                }
            }
        }
    }
    if (!cli_stamp) return;
    SqlRows rows = query_tool_db(cli_db,
                                 "SELECT id, coalesce(main_chain_id, 0), typeof(id) FROM sessions "
                                 "WHERE hidden = 0 ORDER BY last_activity_at DESC LIMIT 12");
    if (rows.failed) {
        m.cli_failed.remember(cli_db, *cli_stamp, in.now);
        return;
    }
    for (const auto& row : rows.rows) {
        auto id = text_value(row, 0, 2);
        auto chain = int_value(row, 1);
        if (id && chain) m.cli_chain[*id] = *chain;
    }
    if (age_ms(in.now, cli_stamp->mtime_ms) <= kWorkingMs) {
        auto reading = read_devin_cli_conversation(cli_db);
        if (reading.failed) {
            m.cli_failed.remember(cli_db, *cli_stamp, in.now);
            return;
        }
        if (reading.conversation && !started) {
            const auto& c = *reading.conversation;
            auto outcome = classify_devin_cli_message(c.chat_message, c.title, c.pending);
            if (outcome.kind == DevinOutcome::Working)
                start_working(m, cli_stamp->mtime_ms, outcome.text, false, "");
        }
    }
    m.cli_stamp = *cli_stamp;
}

}  // namespace

AiStatus read_devin_status(const ReaderInput& in, DevinMemory& m) {
    AiStatus out = new_idle_ai_status("devin", "Devin");
    out.installed = tool_installed("devin", in.places);
    const auto candidate = newest_conversation_db(in.places.app_support("Devin/User/acp-messages"));
    const fs::path cli_db = cli_db_path(in.places);
    const auto cli_stamp = combined_file_stamp({cli_db, with_wal(cli_db)});

    if (in.first_scan) {
        first_scan(in, m, candidate, cli_db, cli_stamp);
        return from_memory(in, m, out);
    }

    const bool acp_changed =
        candidate &&
        (!m.acp_path || *m.acp_path != candidate->path || m.acp_stamp != candidate->stamp) &&
        !m.acp_failed.holds(candidate->path, candidate->stamp, in.now);
    const bool cli_changed =
        cli_stamp && *cli_stamp != m.cli_stamp && !m.cli_failed.holds(cli_db, *cli_stamp, in.now);

    if (!acp_changed && !cli_changed) {
        if (m.working) {
            const std::uint64_t limit = m.replying ? kReplyMs : kWorkingMs;
            if (age_ms(in.now, m.working_since) <= limit) return from_memory(in, m, out);
            const bool was_replying = m.replying;
            const std::string reply = m.reply_text;
            clear_working(m);
            if (was_replying) finished_hold(m, reply, in.now);
        }
        return from_memory(in, m, out);
    }

    std::optional<std::string> cli_working, cli_replied, acp_working, acp_replying, acp_finished,
        acp_waiting;
    const std::uint64_t cli_time = cli_stamp ? cli_stamp->mtime_ms : 0;
    const std::uint64_t acp_time = candidate ? candidate->stamp.mtime_ms : 0;

    if (cli_changed) {
        auto reading = read_devin_cli_conversation(cli_db);
        // The stamp is kept only once the database was read; a failed read is tried again
        // when the database changes, or after a while.
        if (reading.failed)
            m.cli_failed.remember(cli_db, *cli_stamp, in.now);
        else
            m.cli_stamp = *cli_stamp;
        if (reading.conversation) {
            const auto& c = *reading.conversation;
            auto known_it = m.cli_chain.find(c.id);
            const bool known = known_it != m.cli_chain.end();
            const bool advanced = known && c.chain > known_it->second;
            m.cli_chain[c.id] = c.chain;
            auto outcome = classify_devin_cli_message(c.chat_message, c.title, c.pending);
            const std::uint64_t age = age_ms(in.now, cli_time);
            if (outcome.kind == DevinOutcome::Working && age <= kWorkingMs) {
                cli_working = outcome.text;
            } else if (outcome.kind == DevinOutcome::Replied && c.chain > 0 &&
                       (advanced || !known) && (m.working || known || age <= kReplyMs)) {
                cli_replied = outcome.text;
            }
        }
    }

    if (acp_changed) {
        auto db = read_devin_acp_db(candidate->path);
        if (!db) m.acp_failed.remember(candidate->path, candidate->stamp, in.now);
        if (db) {
            m.acp_path = candidate->path;
            m.acp_stamp = candidate->stamp;
            if (db->last) {
                auto known_it = m.acp_positions.find(candidate->id);
                const bool known = known_it != m.acp_positions.end();
                const std::int64_t previous = known ? known_it->second : 0;
                const std::int64_t position = db->last->position;
                m.acp_positions[candidate->id] = position;
                auto outcome =
                    classify_devin_acp_message(db->last->kind, db->last->payload, db->title);
                const std::uint64_t age = age_ms(in.now, acp_time);
                switch (outcome.kind) {
                    case DevinOutcome::Working:
                        if (age <= kWorkingMs) acp_working = outcome.text;
                        break;
                    case DevinOutcome::Replied:
                        if (cli_replied) break;
                        if (age <= kReplyMs)
                            acp_replying = outcome.text;
                        else if ((known && position > previous) || m.working)
                            acp_finished = outcome.text;
                        break;
                    case DevinOutcome::Waiting:
                        acp_waiting = outcome.text;
                        break;
                    case DevinOutcome::Other:
                        if (!(known && position < previous) && age <= kReplyMs)
                            acp_working = labelled("执行中", outcome.text, "执行中…");
                        break;
                    case DevinOutcome::None:
                        break;
                }
            }
        }
    }

    if (cli_replied && acp_working && acp_time > cli_time) cli_replied.reset();
    if (acp_waiting) {
        m.hold = Hold{*acp_waiting, in.now, true};
        clear_working(m);
    } else if (cli_replied) {
        clear_working(m);
        finished_hold(m, *cli_replied, in.now);
    } else if (acp_working || cli_working) {
        start_working(m, in.now, acp_working ? *acp_working : *cli_working, false, "");
        m.hold.reset();
    } else if (acp_replying) {
        start_working(m, in.now, labelled("回复中", *acp_replying, "回复中…"), true, *acp_replying);
        m.hold.reset();
    } else if (acp_finished) {
        clear_working(m);
        finished_hold(m, *acp_finished, in.now);
    }
    return from_memory(in, m, out);
}

}  // namespace nimbalo::ai_monitor
