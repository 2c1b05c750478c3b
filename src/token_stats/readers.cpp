#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>

#include "common/clock.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"
#include "token_stats/log_cache.hpp"
#include "token_stats/log_walk.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::token_stats {
namespace fs = std::filesystem;

namespace {

bool is_dir_following_links(int dir_fd, const dirent* entry) {
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
    struct stat st;
    return fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

template <class Fn>
void list_dir(const std::string& folder, Fn&& each) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        each(dirfd(dir), entry);
    }
    closedir(dir);
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::vector<FoundFile> log_files(const fs::path& folder, unsigned depth, std::uint64_t since_ms) {
    return find_log_files(folder.string(), depth, since_ms);
}

ToolUsage named(std::string id, std::string name) {
    ToolUsage usage;
    usage.id = std::move(id);
    usage.name = std::move(name);
    return usage;
}

void count(UsageScan& scan, std::uint64_t input, std::uint64_t cache, std::uint64_t output,
           std::uint64_t total, TurnUsage turn) {
    scan.usage.input_tokens = saturating_add(scan.usage.input_tokens, input);
    scan.usage.cache_tokens = saturating_add(scan.usage.cache_tokens, cache);
    scan.usage.output_tokens = saturating_add(scan.usage.output_tokens, output);
    scan.usage.total_tokens = saturating_add(scan.usage.total_tokens, total);
    scan.usage.turns += 1;
    scan.turns.push_back(turn);
}

// The figures of one turn while its lines are read.
struct TurnAccumulator {
    std::uint64_t input = 0, cache = 0, output = 0, total = 0;
    std::uint64_t first_ts = 0, last_ts = 0, thinking = 0;

    void add(const LineRecord& r) {
        if (r.ts < first_ts) first_ts = r.ts;
        if (r.ts > last_ts) last_ts = r.ts;
        thinking = std::max(thinking, r.thinking);
        if (r.total >= total) {
            input = r.input, cache = r.cache, output = r.output, total = r.total;
        }
    }
};

// Insertion-ordered map from turn key to accumulator, made afresh for each scan: it holds one
// slot per turn, which is given back when the scan ends.
class Turns {
  public:
    void add(const LineRecord& r) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        std::uint32_t& slot = find(r.key);
        if (slot == kEmpty) {
            slot = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back({r.key, TurnAccumulator{0, 0, 0, 0, r.ts, r.ts, 0}});
        }
        entries_[slot].second.add(r);
    }
    bool empty() const { return entries_.empty(); }
    template <class Fn>
    void for_each(Fn&& fn) const {
        for (const auto& [key, turn] : entries_) fn(turn);
    }
    std::size_t size() const { return entries_.size(); }

  private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;

    std::uint32_t& find(std::uint64_t key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = key & mask;; i = (i + 1) & mask) {
            if (slots_[i] == kEmpty || entries_[slots_[i]].first == key) return slots_[i];
        }
    }
    void grow() {
        slots_.assign(std::max<std::size_t>(16, 2 * slots_.size()), kEmpty);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            find(entries_[i].first) = static_cast<std::uint32_t>(i);
    }

    std::vector<std::uint32_t> slots_;  // open addressing: index into `entries_`, or kEmpty
    std::vector<std::pair<std::uint64_t, TurnAccumulator>> entries_;
};

// Visits the counting lines of one file that are stamped at or after `since_ms`, in line order.
template <class Fn>
void each_line(const FileRecords& f, std::uint64_t since_ms, Fn&& fn) {
    f.records.for_each([&](const LineRecord& r) {
        if (r.ts >= since_ms) fn(r);
    });
    if (f.tail && f.tail->ts >= since_ms) fn(*f.tail);
}

// Shares one computation among identical calls that overlap in time. `compute` gives a shared
// result, so that each caller copies it once.
template <class Result>
class SingleFlight {
  public:
    using Shared = std::shared_ptr<const Result>;

    template <class Fn>
    Result run(const std::string& key, Fn&& compute) {
        std::unique_lock lock(mutex_);
        if (auto it = running_.find(key); it != running_.end()) {
            auto shared = it->second;
            lock.unlock();
            return *shared.get();
        }
        std::promise<Shared> promise;
        auto shared = promise.get_future().share();
        running_.emplace(key, shared);
        lock.unlock();
        try {
            promise.set_value(compute());
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        lock.lock();
        running_.erase(key);
        lock.unlock();
        return *shared.get();
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::shared_future<Shared>> running_;
};

// The last result of a reader, valid while its files and their records stay the same.
template <class Result>
class Memo {
  public:
    std::shared_ptr<const Result> find(std::uint64_t generation, std::uint64_t since_ms,
                                       const std::vector<const FileRecords*>& files) const {
        if (!result_ || generation != generation_ || since_ms != since_ms_ || files != files_)
            return nullptr;
        return result_;
    }
    void store(std::uint64_t generation, std::uint64_t since_ms,
               std::vector<const FileRecords*> files, std::shared_ptr<const Result> result) {
        generation_ = generation, since_ms_ = since_ms, files_ = std::move(files);
        result_ = std::move(result);
    }

  private:
    std::uint64_t generation_ = 0, since_ms_ = 0;
    std::vector<const FileRecords*> files_;
    std::shared_ptr<const Result> result_;
};

// Process-wide memory of the readers; never destroyed, so threads may scan during exit.
struct Caches {
    LogCache claude{LogKind::ClaudeCode};
    LogCache codex{LogKind::Codex};
    LogCache transcripts{LogKind::Transcript};
    Memo<UsageScan> claude_memo, codex_memo;
    SingleFlight<UsageScan> usage_flights;
    SingleFlight<TranscriptScan> transcript_flights;
};

Caches& caches() {
    static Caches* instance = new Caches();
    return *instance;
}

std::string flight_key(std::string_view tool, const fs::path& home, std::uint64_t since_ms) {
    std::string key(tool);
    key += '\0';
    key += home.string();
    key += '\0';
    key += std::to_string(since_ms);
    return key;
}

std::shared_ptr<const UsageScan> claude_code_scan(const fs::path& home, std::uint64_t since_ms) {
    auto files = log_files(home / ".claude" / "projects", 4, since_ms);
    LogCache& cache = caches().claude;
    std::lock_guard lock(cache.mutex);
    auto records = cache.update(files, since_ms);
    if (auto memo = caches().claude_memo.find(cache.generation(), since_ms, records)) return memo;
    Turns turns;  // one over all files: a resumed session repeats turns
    for (const auto* f : records)
        each_line(*f, since_ms, [&](const LineRecord& r) { turns.add(r); });
    auto result = std::make_shared<UsageScan>(named("claude", "Claude Code"));
    UsageScan& scan = *result;
    scan.turns.reserve(turns.size());
    turns.for_each([&](const TurnAccumulator& t) {
        std::uint64_t span = t.last_ts - t.first_ts;
        count(scan, t.input, t.cache, t.output, t.total,
              TurnUsage{t.last_ts, t.total, t.output, span < 500 ? t.thinking : span});
    });
    caches().claude_memo.store(cache.generation(), since_ms, std::move(records), result);
    cache.evict_idle();
    return result;
}

std::shared_ptr<const UsageScan> codex_scan(const fs::path& home, std::uint64_t since_ms) {
    auto files = log_files(home / ".codex" / "sessions", 5, since_ms);
    LogCache& cache = caches().codex;
    std::lock_guard lock(cache.mutex);
    auto records = cache.update(files, since_ms);
    if (auto memo = caches().codex_memo.find(cache.generation(), since_ms, records)) return memo;
    auto result = std::make_shared<UsageScan>(named("codex", "Codex"));
    UsageScan& scan = *result;
    for (const auto* f : records) {
        Turns turns;  // per file: the same response in two files counts twice
        std::vector<LineRecord> events;
        each_line(*f, since_ms, [&](const LineRecord& r) {
            if (!r.event) {
                turns.add(r);
            } else if (turns.empty()) {  // once the file has a record, its events do not count
                events.push_back(r);
            }
        });
        if (!turns.empty()) {
            turns.for_each([&](const TurnAccumulator& t) {
                count(scan, t.input, t.cache, t.output, t.total,
                      TurnUsage{t.last_ts, t.total, t.output, t.last_ts - t.first_ts});
            });
        } else {
            for (const auto& e : events) {
                count(scan, e.input, e.cache, e.output, e.total,
                      TurnUsage{e.ts, e.total, e.output, 0});
            }
        }
    }
    caches().codex_memo.store(cache.generation(), since_ms, std::move(records), result);
    cache.evict_idle();
    return result;
}

TranscriptScan transcript_scan(std::string id, std::string name,
                               const std::vector<fs::path>& brains, std::uint64_t since_ms,
                               const std::set<std::string>* excluded) {
    TranscriptScan scan{named(std::move(id), std::move(name)), {}, {}};
    struct Session {
        std::uint64_t mtime_ms;
        std::uint64_t size;
        FoundFile file;
    };
    std::map<std::string, Session> sessions;
    for (const auto& brain : brains) {
        const std::string folder = brain.string();
        list_dir(folder, [&](int dir_fd, const dirent* entry) {
            if (!is_dir_following_links(dir_fd, entry)) return;
            std::string session = replace_invalid_utf8(entry->d_name);
            if (session.empty()) return;
            scan.seen.insert(session);
            if (excluded && excluded->contains(session)) return;
            std::string path =
                join(folder, entry->d_name) + "/.system_generated/logs/transcript.jsonl";
            struct stat st;
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
            const std::uint64_t mtime = mtime_ms(st);
            if (mtime < since_ms) return;
            const auto size = static_cast<std::uint64_t>(st.st_size);
            auto [it, fresh] = sessions.try_emplace(session, Session{mtime, size, {path, st}});
            if (!fresh && (mtime > it->second.mtime_ms ||
                           (mtime == it->second.mtime_ms && size > it->second.size))) {
                it->second = Session{mtime, size, {path, st}};
            }
        });
    }
    std::vector<FoundFile> files;
    files.reserve(sessions.size());
    for (auto& [session, kept] : sessions) files.push_back(std::move(kept.file));

    LogCache& cache = caches().transcripts;
    std::lock_guard lock(cache.mutex);
    UsageScan counted{scan.usage, {}};
    for (const auto* f : cache.update(files, since_ms)) {
        each_line(*f, since_ms, [&](const LineRecord& r) {
            count(counted, r.input, r.cache, r.output, r.total,
                  TurnUsage{r.ts, r.total, r.output, 0});
        });
    }
    cache.evict_idle();
    scan.usage = std::move(counted.usage);
    scan.turns = std::move(counted.turns);
    return scan;
}

std::vector<fs::path> antigravity_brain_dirs(const fs::path& home) {
    return {home / ".gemini" / "antigravity" / "brain",
            home / ".gemini" / "antigravity-cli" / "brain"};
}

}  // namespace

void collect_jsonl_files(const fs::path& folder, unsigned depth, std::uint64_t since_ms,
                         std::vector<fs::path>& out) {
    for (auto& found : log_files(folder, depth, since_ms)) out.emplace_back(std::move(found.path));
}

std::vector<fs::path> orca_brain_dirs(const fs::path& home) {
    static const char* const roots[] = {
        "Library/Application Support/orca/agy-sessions",
        "AppData/Roaming/orca/agy-sessions",
        "AppData/Local/orca/agy-sessions",
        ".config/orca/agy-sessions",
        ".local/share/orca/agy-sessions",
        ".orca/agy-sessions",
    };
    std::vector<fs::path> out;
    for (const char* root : roots) {
        const std::string folder = (home / root).string();
        list_dir(folder, [&](int, const dirent* entry) {
            std::string brain = join(folder, entry->d_name) + "/brain";
            struct stat st;
            if (stat(brain.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.emplace_back(brain);
        });
    }
    return out;
}

TranscriptScan scan_orca_usage(const fs::path& home, std::uint64_t since_ms) {
    return caches().transcript_flights.run(flight_key("orca", home, since_ms), [&] {
        return std::make_shared<const TranscriptScan>(
            transcript_scan("orca", "Orca", orca_brain_dirs(home), since_ms, nullptr));
    });
}

UsageScan scan_antigravity_usage(const fs::path& home, std::uint64_t since_ms,
                                 const std::set<std::string>& excluded_sessions) {
    std::string key = flight_key("antigravity", home, since_ms);
    for (const auto& id : excluded_sessions) key += '\0' + id;
    return caches().usage_flights.run(key, [&] {
        auto scan = transcript_scan("antigravity", "Antigravity", antigravity_brain_dirs(home),
                                    since_ms, &excluded_sessions);
        return std::make_shared<const UsageScan>(
            UsageScan{std::move(scan.usage), std::move(scan.turns)});
    });
}

UsageScan scan_claude_code_usage(const fs::path& home, std::uint64_t since_ms) {
    return caches().usage_flights.run(flight_key("claude", home, since_ms),
                                      [&] { return claude_code_scan(home, since_ms); });
}

UsageScan scan_codex_usage(const fs::path& home, std::uint64_t since_ms) {
    return caches().usage_flights.run(flight_key("codex", home, since_ms),
                                      [&] { return codex_scan(home, since_ms); });
}

UsageCacheKept usage_cache_kept() {
    UsageCacheKept out;
    for (LogCache* cache : {&caches().claude, &caches().codex, &caches().transcripts}) {
        std::lock_guard lock(cache->mutex);
        const LogCache::Kept k = cache->kept();
        out.files += k.files, out.lines += k.lines, out.bytes += k.bytes;
    }
    return out;
}

void clear_usage_cache() {
    clear_log_walks();
    for (LogCache* cache : {&caches().claude, &caches().codex, &caches().transcripts}) {
        std::lock_guard lock(cache->mutex);
        cache->clear();
    }
}

}  // namespace nimbalo::token_stats
