#include "ai_monitor/readers/orca.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "ai_monitor/readers/orca_cli.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kRecentMs = 600'000;
constexpr std::uint64_t kWorkingLeaseMs = 90'000;
constexpr std::size_t kWidth = 48;
// A bot listing given less time than this is not started.
constexpr std::chrono::milliseconds kBotRunMinimum{500};

const std::vector<std::string> kWorktreeArgs = {"worktree", "ps", "--since", "30m",
                                                "--limit",  "20", "--json"};

std::vector<std::string> bot_args(const std::string& name) {
    return {"bot",      "item",      "list",    "--bot", name,
            "--status", "needs-you", "--limit", "5",     "--json"};
}

struct StampSum {
    std::optional<Stamp> stamp;
    void add(const struct stat& st) {
        if (!stamp) stamp = Stamp{};
        stamp->size =
            st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) >
                                  std::numeric_limits<std::uint64_t>::max() - stamp->size
                ? std::numeric_limits<std::uint64_t>::max()
                : stamp->size + static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
        if (st.st_mtim.tv_sec >= 0)
            stamp->mtime_ms = std::max(
                stamp->mtime_ms, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                     static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000);
    }
    void entries(const fs::path& dir, bool look_into_sessions) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::lstat((dir / e->d_name).c_str(), &st) != 0) continue;
            add(st);
            if (look_into_sessions && name == "agy-sessions" && S_ISDIR(st.st_mode))
                entries(dir / e->d_name, false);
        }
        ::closedir(d);
    }
};

std::string cut(std::string text) {
    return truncate_with_ellipsis(text, kWidth);
}

// "待确认 ({n}) · {text}" and its kin.
std::string counted(std::string_view word, std::size_t n, const std::string& text,
                    std::string_view single_empty) {
    if (n == 1)
        return text.empty() ? std::string(single_empty) : cut(std::string(word) + " · " + text);
    std::string head = std::string(word) + " (" + std::to_string(n) + ")";
    return text.empty() ? head : cut(head + " · " + text);
}

std::string item_text(const OrcaItem& item) {
    return item.title.empty() ? item.note : item.title;
}

bool item_order(const OrcaItem& a, const OrcaItem& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.title < b.title;
}

std::map<std::string, OrcaItem> working_map(const std::vector<OrcaItem>& items) {
    std::map<std::string, OrcaItem> out;
    for (const auto& item : items) out[item.key] = item;
    return out;
}

bool contains_key(const std::vector<OrcaItem>& items, const std::string& key) {
    return std::any_of(items.begin(), items.end(), [&](const OrcaItem& i) { return i.key == key; });
}

AiStatus show(AiStatus out, std::string_view state, std::string detail, std::uint64_t at) {
    out.state = std::string(state);
    out.detail = std::move(detail);
    out.updated_at = at;
    return out;
}

AiStatus from_memory(const ReaderInput& in, OrcaMemory& m, AiStatus out) {
    if (m.hold) {
        const bool can_show = !m.hold->waiting || (!m.waiting_signature.empty() &&
                                                   m.waiting_signature != m.acknowledged_signature);
        if (!hold_shown(in.now, m.hold->held_at, m.hold->limit(), in.dismissed)) {
            m.hold.reset();
        } else if (can_show) {
            return show(out, "attention", m.hold->text, m.hold->held_at);
        }
    }
    if (!m.running.empty()) {
        if (age_ms(in.now, m.last_working) > kWorkingLeaseMs) {
            m.running.clear();
            m.working_detail.clear();
            return out;
        }
        return show(out, "working", m.working_detail.empty() ? "运行中…" : m.working_detail,
                    m.last_working);
    }
    return out;
}

// Asks each bot for its items needing the user, within the pass's time budget. A bot whose
// name could pass for an option is never asked.
void bot_pass(OrcaMemory& m, const fs::path& tool, const std::vector<std::string>& bots) {
    std::vector<std::string> order;
    for (const auto& b : bots)
        if (!b.empty() && b.front() != '-') order.push_back(b);
    auto start = std::find(order.begin(), order.end(), m.next_bot);
    if (start != order.end()) std::rotate(order.begin(), start, order.end());
    m.next_bot.clear();

    std::map<std::string, std::optional<std::vector<OrcaWaitItem>>> answers;  // asked bots
    const auto deadline = Clock::now() + kOrcaBotPassBudget;
    bool any_ok = false;
    for (const auto& name : order) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left < kBotRunMinimum) {
            m.next_bot = name;
            break;
        }
        auto text = run_orca_cli(tool, bot_args(name), std::min(left, kOrcaRunLimit));
        auto items = text ? parse_orca_bot_items(*text) : std::nullopt;
        any_ok = any_ok || items.has_value();
        answers[name] = std::move(items);
    }
    if (!any_ok) return;

    std::vector<std::pair<std::string, std::vector<OrcaWaitItem>>> kept;
    for (const auto& name : bots) {
        auto asked = answers.find(name);
        if (asked != answers.end()) {
            if (asked->second) kept.emplace_back(name, *asked->second);
            continue;
        }
        // Not reached this pass: its last answer stands.
        for (const auto& [old_name, items] : m.bot_answers)
            if (old_name == name) kept.emplace_back(name, items);
    }
    m.bot_answers = std::move(kept);
    m.bot_items.clear();
    for (const auto& [name, items] : m.bot_answers)
        m.bot_items.insert(m.bot_items.end(), items.begin(), items.end());
}

}  // namespace

std::optional<Stamp> orca_folder_stamp(const std::vector<fs::path>& dirs) {
    StampSum sum;
    for (const auto& dir : dirs) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        sum.add(st);
        sum.entries(dir, true);
    }
    return sum.stamp;
}

std::string orca_working_text(const std::vector<OrcaItem>& items) {
    if (items.empty()) return {};
    const std::string t(trim_unicode(items.front().title));
    const std::string x(trim_unicode(items.front().note));
    if (items.size() == 1) {
        if (!t.empty() && (x.empty() || x == t)) return cut("运行中 · " + t);
        if (!t.empty()) return cut(t + " · " + x);
        if (!x.empty()) return cut("运行中 · " + x);
        return "运行中…";
    }
    const std::string s = t.empty() ? x : t;
    const std::string head = "运行中 (" + std::to_string(items.size()) + ")";
    return s.empty() ? head : cut(head + " · " + s);
}

AiStatus read_orca_status(const ReaderInput& in, OrcaMemory& m) {
    AiStatus out = new_idle_ai_status("orca", "Orca");
    const auto dirs = orca_data_dirs(in.places);
    const auto tool = find_orca_cli(in.places);
    out.installed = tool_installed("orca", in.places);
    if (!out.installed) return out;
    return read_orca_status(in, m, tool, orca_folder_stamp(dirs));
}

AiStatus read_orca_status(const ReaderInput& in, OrcaMemory& m, const std::optional<fs::path>& tool,
                          const std::optional<Stamp>& stamp) {
    AiStatus out = new_idle_ai_status("orca", "Orca");
    out.installed = true;
    if (!tool) return out;
    const bool recent = stamp && age_ms(in.now, stamp->mtime_ms) <= kRecentMs;
    const bool remembered = !m.running.empty() || m.hold.has_value();
    if (!recent && !remembered) return out;
    const bool changed = stamp && *stamp != m.last_stamp;

    std::uint64_t interval;
    if (m.last_poll_ok)
        interval = changed || remembered ? 2800 : 10000;
    else
        interval = changed ? 2800 : 15000;
    const bool due = m.last_cli_run == 0 || age_ms(in.now, m.last_cli_run) >= interval;
    if (!due) return from_memory(in, m, out);

    m.last_cli_run = in.now;
    if (stamp) m.last_stamp = *stamp;
    auto text = run_orca_cli(*tool, kWorktreeArgs);
    auto parsed = text ? parse_orca_worktrees(*text) : std::nullopt;
    if (!parsed) {
        m.last_poll_ok = false;
        return from_memory(in, m, out);
    }
    m.last_poll_ok = true;
    OrcaSnapshot& listing = *parsed;

    if (listing.bots.empty()) {
        m.bot_items.clear();
        m.bot_answers.clear();
    } else {
        const std::uint64_t bot_age = age_ms(in.now, m.last_bot_poll);
        if (m.last_bot_poll == 0 || bot_age > 11999 || (changed && bot_age >= 5000)) {
            m.last_bot_poll = in.now;
            bot_pass(m, *tool, listing.bots);
        }
    }

    std::vector<OrcaWaitItem> waiting;
    auto add = [&](OrcaWaitItem item) {
        if (std::none_of(waiting.begin(), waiting.end(),
                         [&](const OrcaWaitItem& w) { return w.key == item.key; }))
            waiting.push_back(std::move(item));
    };
    for (const auto& item : listing.needs_you) add(item);
    for (const auto& item : m.bot_items) add(item);
    for (const auto& item : listing.waiting)
        add({"wait:" + item.key, item.note.empty() ? item.title : item.note, item.updated_at});
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const OrcaWaitItem& a, const OrcaWaitItem& b) {
                         if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
                         return a.key < b.key;
                     });
    std::vector<std::string> keys;
    for (const auto& w : waiting) keys.push_back(w.key);
    std::sort(keys.begin(), keys.end());
    std::string signature;
    for (const auto& k : keys) signature += (signature.empty() ? "" : ",") + k;

    // The first usable listing only records what is already there: nothing in it is news.
    if (!m.primed) {
        m.primed = true;
        for (const auto& item : listing.unread) m.seen_unread[item.key] = item.updated_at;
        m.running = working_map(listing.working_items);
        m.waiting_signature = signature;
        m.acknowledged_signature = signature;
        if (listing.working_items.empty()) return out;
        m.last_working = in.now;
        m.working_detail = orca_working_text(listing.working_items);
        return show(out, "working", m.working_detail, in.now);
    }

    std::vector<OrcaItem> stopped;
    for (const auto& [key, item] : m.running)
        if (!contains_key(listing.working_items, key) && !contains_key(listing.waiting, key))
            stopped.push_back(item);
    std::stable_sort(stopped.begin(), stopped.end(), item_order);
    std::vector<OrcaItem> replies;
    for (const auto& item : listing.unread) {
        auto seen = m.seen_unread.find(item.key);
        if ((seen == m.seen_unread.end() || item.updated_at > seen->second) &&
            !contains_key(stopped, item.key))
            replies.push_back(item);
    }
    for (const auto& item : listing.working_items) m.seen_unread.erase(item.key);
    for (const auto& item : listing.unread) m.seen_unread[item.key] = item.updated_at;
    m.running = working_map(listing.working_items);
    m.waiting_signature = signature;

    if (!signature.empty()) {
        if (signature != m.acknowledged_signature) {
            const std::string detail =
                counted("待确认", waiting.size(), waiting.front().text, "待确认 · 等待处理");
            const std::uint64_t held_at =
                m.hold && m.hold->waiting && m.hold->text == detail ? m.hold->held_at : in.now;
            m.hold = Hold{detail, held_at, true};
            if (held_at > in.dismissed && age_ms(in.now, held_at) <= kWaitingHoldMs)
                return show(out, "attention", detail, held_at);
            m.acknowledged_signature = signature;
            m.hold.reset();
        }
    } else {
        m.acknowledged_signature.clear();
        if (m.hold && m.hold->waiting) m.hold.reset();
    }

    if (!listing.working_items.empty()) {
        m.last_working = in.now;
        m.working_detail = orca_working_text(listing.working_items);
        if (m.hold && !m.hold->waiting) m.hold.reset();
        return show(out, "working", m.working_detail, in.now);
    }
    m.working_detail.clear();
    std::optional<std::string> detail;
    if (!stopped.empty())
        detail = counted("已完成", stopped.size(), item_text(stopped.front()), "已完成");
    else if (!replies.empty())
        detail = counted("有新回复", replies.size(), item_text(replies.front()), "有新回复");
    if (detail) {
        m.hold = Hold{*detail, in.now, false};
        if (in.now > in.dismissed) return show(out, "attention", *detail, in.now);
        return out;
    }
    if (m.hold) {
        if (m.hold->waiting) {
            m.hold.reset();
        } else if (hold_shown(in.now, m.hold->held_at, m.hold->limit(), in.dismissed)) {
            return show(out, "attention", m.hold->text, m.hold->held_at);
        } else {
            m.hold.reset();
        }
    }
    return out;
}

}  // namespace nimbalo::ai_monitor
