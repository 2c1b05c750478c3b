#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>
#include <random>
#include <thread>

#include "token_stats/usage_fixture.hpp"

namespace nimbalo::token_stats::testing {
namespace {

constexpr std::uint64_t kSec = 1000;

// Everything the readers report for one home folder and instant.
struct Everything {
    DailyUsage daily;
    std::vector<TurnUsage> orca, antigravity, claude, codex;
    std::set<std::string> orca_seen;
    bool operator==(const Everything&) const = default;
};

Everything scan_everything(const fs::path& home, std::uint64_t since) {
    Everything e;
    e.daily = scan_daily_usage(home, since);
    auto orca = scan_orca_usage(home, since);
    e.orca = sorted(orca.turns);
    e.orca_seen = orca.seen;
    e.antigravity = sorted(scan_antigravity_usage(home, since, orca.seen).turns);
    e.claude = sorted(scan_claude_code_usage(home, since).turns);
    e.codex = sorted(scan_codex_usage(home, since).turns);
    return e;
}

// Copies the tree with its modification times, so that a scan of the copy starts from nothing.
void copy_tree(const fs::path& from, const fs::path& to) {
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        fs::copy_file(entry.path(), target);
        struct stat st;
        stat(entry.path().c_str(), &st);
        timespec times[2] = {st.st_mtim, st.st_mtim};
        utimensat(AT_FDCWD, target.c_str(), times, 0);
    }
}

class LogWriter {
  public:
    explicit LogWriter(std::uint32_t seed) : rng_(seed) {}

    std::uint64_t pick(std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
    }

    std::uint64_t ts() {
        static const std::uint64_t days[] = {kDay - 20 * kHour, kDay, kDay + 24 * kHour,
                                             kDay + 44 * kHour};
        return days[pick(4)] + pick(4 * kHour);
    }

    // Figures follow from the key and total, so that equal totals of one turn are equal lines.
    std::string claude() {
        std::uint64_t total = 1 + pick(5) * 100;
        std::string key =
            pick(6) == 0 ? "" : R"("requestId":"r)" + std::to_string(pick(12)) + R"(",)";
        std::string thinking =
            pick(3) == 0 ? R"(,"thinkingDurationMs":)" + std::to_string(pick(2000)) : "";
        return R"({"type":"assistant",)" + key + R"("timestamp":")" + iso(ts()) +
               R"(","message":{"usage":{"input_tokens":)" + std::to_string(total / 2) +
               R"(,"cache_read_input_tokens":)" + std::to_string(total / 4) +
               R"(,"output_tokens":)" + std::to_string(total - total / 2 - total / 4) + "}}" +
               thinking + "}\n";
    }
    std::string codex() {
        std::string t = std::to_string(1 + pick(900));
        if (pick(3) == 0) {
            return R"({"timestamp":")" + iso(ts()) +
                   R"(","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":)" +
                   t + R"(,"output_tokens":3}}}})" + "\n";
        }
        return R"({"timestamp":")" + iso(ts()) +
               R"(","type":"token_usage_record","payload":{"response_id":"x)" +
               std::to_string(pick(5)) + R"(","usage":{"input_tokens":)" + t +
               R"(,"cached_input_tokens":2,"output_tokens":)" + t + "}}}\n";
    }
    std::string planner() {
        return R"({"type":"PLANNER_RESPONSE","created_at":")" + iso(ts()) + R"(","input_tokens":)" +
               std::to_string(pick(500)) + R"(,"output_tokens":)" + std::to_string(1 + pick(50)) +
               "}\n";
    }
    std::string line_for(const std::string& rel) {
        switch (pick(12)) {
            case 0:
                return "{\"type\":\"assistant\",\"usage\":\"\xc3\x28\"}\n";  // not UTF-8
            case 1:
                return R"({"type":"user","timestamp":")" + iso(ts()) + "\"}\n";
            case 2:
                return "\r\n";
            default:
                break;
        }
        if (rel.starts_with(".claude")) return claude();
        if (rel.starts_with(".codex")) return codex();
        return planner();
    }
    std::string lines_for(const std::string& rel, std::uint64_t n) {
        std::string out;
        for (std::uint64_t i = 0; i < n; ++i) out += line_for(rel);
        return out;
    }

  private:
    std::mt19937 rng_;
};

TEST(UsageCache, RememberedScansEqualScansFromNothingAfterEveryChange) {
    TempHome home;
    const std::vector<std::string> files = {
        ".claude/projects/p/a.jsonl",
        ".claude/projects/p/b.jsonl",
        ".claude/projects/q/s/subagents/c.jsonl",
        ".codex/sessions/2026/03/01/rollout-a.jsonl",
        ".codex/sessions/2026/03/02/rollout-b.jsonl",
        ".config/orca/agy-sessions/o/brain/S1/.system_generated/logs/transcript.jsonl",
        ".gemini/antigravity/brain/S1/.system_generated/logs/transcript.jsonl",
        ".gemini/antigravity/brain/S2/.system_generated/logs/transcript.jsonl",
        ".gemini/antigravity-cli/brain/S2/.system_generated/logs/transcript.jsonl",
    };
    const std::uint64_t sinces[] = {0, kDay - 12 * kHour, kDay, kDay + 24 * kHour,
                                    kDay + 44 * kHour};
    LogWriter w(20261217);
    std::map<std::string, std::string> pending;  // the rest of a half-written line
    std::uint64_t clock = kDay + 400 * kHour;    // distinct modification times
    std::vector<std::unique_ptr<TempHome>> copies;
    clear_usage_cache();

    for (int step = 0; step < 100; ++step) {
        const std::string& rel = files[w.pick(files.size())];
        const fs::path path = home.path() / rel;
        std::string what;
        switch (w.pick(9)) {
            case 0:
            case 1:
            case 2:
                what = "append";
                if (!fs::exists(path)) home.write(rel, "");
                home.append(rel, pending[rel] + w.lines_for(rel, 1 + w.pick(6)));
                pending[rel].clear();
                break;
            case 3: {
                what = "append half a line";
                if (!fs::exists(path) || !pending[rel].empty()) break;
                std::string line = w.line_for(rel);
                std::size_t cut = 1 + w.pick(line.size() - 1);
                home.append(rel, line.substr(0, cut));
                pending[rel] = line.substr(cut);
                break;
            }
            case 4:
                what = "rewrite in place";
                home.write(rel, w.lines_for(rel, w.pick(8)));
                pending[rel].clear();
                break;
            case 5: {
                what = "replace";
                fs::path tmp = home.path() / "replacement.tmp";
                std::ofstream(tmp, std::ios::binary) << w.lines_for(rel, w.pick(8));
                fs::create_directories(path.parent_path());
                fs::rename(tmp, path);
                pending[rel].clear();
                break;
            }
            case 6:
                what = "delete";
                fs::remove(path);
                pending[rel].clear();
                break;
            case 7:
                what = "shrink";
                if (fs::exists(path)) fs::resize_file(path, fs::file_size(path) / 2);
                pending[rel].clear();
                break;
            default:
                what = "nothing";
                break;
        }
        if (fs::exists(path) && what != "nothing") {
            clock += kSec;
            // Now and then a file looks older than some of the instants asked for.
            home.set_mtime_ms(rel, w.pick(5) == 0 ? kDay + 20 * kHour + clock % kHour : clock);
        }
        const std::uint64_t since = sinces[w.pick(std::size(sinces))];
        Everything remembered = scan_everything(home.path(), since);

        // Kept until the end: removing watched folders one by one is slow.
        const TempHome& fresh = *copies.emplace_back(std::make_unique<TempHome>());
        copy_tree(home.path(), fresh.path());
        Everything from_nothing = scan_everything(fresh.path(), since);
        ASSERT_EQ(remembered, from_nothing)
            << "step " << step << ": " << what << " " << rel << ", since " << since;
    }
    clear_usage_cache();
}

TEST(UsageCache, AppendedAndCompletedLinesCountOnTheNextScan) {
    TempHome home;
    const std::string rel = ".claude/projects/p/a.jsonl";
    const std::string line1 = R"({"type":"assistant","requestId":"a","timestamp":")" +
                              iso(kDay + kHour) +
                              R"(","message":{"usage":{"output_tokens":5}}})"
                              "\n";
    const std::string line2 = R"({"type":"assistant","requestId":"b","timestamp":")" +
                              iso(kDay + 2 * kHour) +
                              R"(","message":{"usage":{"output_tokens":7}}})"
                              "\n";
    home.write(rel, line1 + line2.substr(0, 40));
    clear_usage_cache();
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 5u);
    home.append(rel, line2.substr(40));
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 12u);
    // A file cut shorter is read again from its start.
    fs::resize_file(home.path() / rel, line1.size());
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 5u);
    // An earlier instant than any scan asked for before reads the file again.
    home.append(rel, R"({"type":"assistant","requestId":"c","timestamp":")" + iso(kDay - kHour) +
                         R"(","message":{"usage":{"output_tokens":100}}})"
                         "\n");
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 5u);
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay - kHour).usage.total_tokens, 105u);
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 5u);
}

// Files that are awkward to read: lines longer than any read buffer, and a pipe with a log's
// name (opening it for reading would wait for a writer).
TEST(UsageCache, LongLinesAndPipesAreReadLikeAnyOtherFile) {
    auto line = [](const std::string& id, std::uint64_t output, std::size_t padding) {
        return R"({"type":"assistant","requestId":")" + id + R"(","timestamp":")" +
               iso(kDay + kHour) + R"(","message":{"content":")" + std::string(padding, 'x') +
               R"(","usage":{"output_tokens":)" + std::to_string(output) + "}}}\n";
    };
    struct Case {
        std::string name;
        std::vector<std::string> writes;  // the file's bytes, appended between scans
        std::uint64_t total;
    };
    const std::vector<Case> cases = {
        {"a line of 3 MB between short ones",
         {line("a", 1, 10) + line("b", 20, 3 << 20) + line("c", 300, 10)},
         321},
        {"a long line appended to a read file",
         {line("a", 1, 10), line("b", 20, (2 << 20) + 5) + line("c", 300, 70)},
         321},
        {"a long line completed by a later write",
         {line("a", 1, 10) + line("b", 20, 3 << 20).substr(0, 1 << 20),
          line("b", 20, 3 << 20).substr(1 << 20)},
         21},
    };
    for (const auto& c : cases) {
        TempHome home;
        const std::string rel = ".claude/projects/p/a.jsonl";
        fs::create_directories(home.path() / ".claude/projects/p");
        ASSERT_EQ(mkfifo((home.path() / ".claude/projects/p/pipe.jsonl").c_str(), 0600), 0);
        clear_usage_cache();
        home.write(rel, "");
        for (const auto& bytes : c.writes) {
            home.append(rel, bytes);
            scan_claude_code_usage(home.path(), kDay);
        }
        EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, c.total) << c.name;
        clear_usage_cache();
        EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, c.total)
            << c.name << ", from nothing";
    }
    clear_usage_cache();
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lines longer than a reader may hold are skipped as they are read: the lines around them still
// count, and memory does not grow with them.
TEST(UsageCache, OverlongLinesAreSkippedWithoutBeingHeld) {
    auto line = [](const std::string& id, std::uint64_t output, std::size_t padding) {
        return R"({"type":"assistant","requestId":")" + id + R"(","timestamp":")" +
               iso(kDay + kHour) + R"(","message":{"content":")" + std::string(padding, 'x') +
               R"(","usage":{"output_tokens":)" + std::to_string(output) + "}}}\n";
    };
    struct Case {
        std::string name;
        std::vector<std::string> writes;  // appended between scans
        std::uint64_t sparse_bytes;       // then a hole of this many zero bytes (no line feed)
        std::uint64_t total;
    };
    const std::vector<Case> cases = {
        {"a line of 6 MB between short ones",
         {line("a", 1, 10) + line("b", 20, 6 << 20) + line("c", 300, 10)},
         0,
         301},
        {"an overlong line finished by a later write",
         {line("a", 1, 10) + line("b", 20, 9 << 20).substr(0, 5 << 20),
          line("b", 20, 9 << 20).substr(5 << 20) + line("c", 300, 10)},
         0,
         301},
        {"256 MB of zeros without a line feed", {line("a", 1, 10)}, 256ull << 20, 1},
    };
    for (const auto& c : cases) {
        TempHome home;
        const std::string rel = ".claude/projects/p/a.jsonl";
        clear_usage_cache();
        home.write(rel, "");
        long before = max_rss_kib();
        for (const auto& bytes : c.writes) {
            home.append(rel, bytes);
            scan_claude_code_usage(home.path(), kDay);
        }
        if (c.sparse_bytes > 0) {
            fs::path file = home.path() / rel;
            fs::resize_file(file, fs::file_size(file) + c.sparse_bytes);
        }
        EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, c.total) << c.name;
        clear_usage_cache();
        EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, c.total)
            << c.name << ", from nothing";
        // The test's own strings take up to 2 x 9 MB; a buffered 256 MB line would show.
        EXPECT_LT(max_rss_kib() - before, 96 * 1024) << c.name;
    }
    clear_usage_cache();
}

// Links that lead back into the tree (or to the same file) make many paths to one file: the walk
// takes each folder and file once, so the file counts once.
TEST(UsageCache, LinksInTheLogTreeCountEachFileOnce) {
    TempHome home;
    home.write(".claude/projects/p/a.jsonl",
               // No ids: the line is known by its path, so each path would count it again.
               R"({"type":"assistant","timestamp":")" + iso(kDay + kHour) +
                   R"(","message":{"usage":{"output_tokens":7}}})" + "\n");
    fs::path p = home.path() / ".claude/projects/p";
    for (int i = 0; i < 40; ++i) fs::create_directory_symlink(p, p / ("loop" + std::to_string(i)));
    fs::create_symlink(p / "a.jsonl", p / "same.jsonl");
    clear_usage_cache();
    EXPECT_EQ(scan_claude_code_usage(home.path(), kDay).usage.total_tokens, 7u);
    clear_usage_cache();
}

// What the readers keep between calls grows with the counted lines of the last day only, at a
// fixed size a line: not with the lines' text or their ids, and not with older lines.
TEST(UsageCache, KeepsOneSmallRecordPerCountedLineOfTheLastDay) {
    TempHome home;
    const std::string claude = ".claude/projects/p/a.jsonl";
    const std::string codex = ".codex/sessions/2026/03/01/rollout-a.jsonl";
    const std::string long_id(300, 'r');
    // `n` lines of each tool from `from` on, a second apart; every third Claude Code line repeats
    // the turn of the line before it and every fifth carries a thinking time.
    auto write = [&](std::uint64_t from, int n, const std::string& tag) {
        std::string c, x;
        for (int i = 0; i < n; ++i) {
            const std::string ts = iso(from + i * kSec);
            const int turn = i - (i % 3 == 2 ? 1 : 0);
            c += R"({"type":"user","timestamp":")" + ts + R"(","message":{"content":")" +
                 std::string(500, 'u') + "\"}}\n";
            c += R"({"type":"assistant","requestId":")" + long_id + tag + std::to_string(turn) +
                 R"(","timestamp":")" + ts + R"(","message":{"usage":{"input_tokens":)" +
                 std::to_string(10 + i) + R"(,"output_tokens":5}})" +
                 (i % 5 == 0 ? R"(,"thinkingDurationMs":700)" : "") + "}\n";
            x +=
                R"({"timestamp":")" + ts +
                R"(","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":7,"output_tokens":3}}}})"
                "\n";
        }
        home.append(claude, c);
        home.append(codex, x);
    };
    auto scan = [&](std::uint64_t since) {
        DailyUsage daily = scan_daily_usage(home.path(), since);
        return std::pair(daily, usage_cache_kept());
    };
    struct Step {
        std::string name;
        std::uint64_t from;  // lines written before the scan
        int lines;
        std::uint64_t since;
        std::size_t kept;  // counted lines remembered after it
        std::uint64_t turns;
    };
    const int n = 20000;
    const std::vector<Step> steps = {
        {"a day's first lines", kDay + kHour, n, kDay, 2 * n, n - n / 3 + n},
        {"the same day again, nothing new", 0, 0, kDay, 2 * n, n - n / 3 + n},
        {"lines 40 hours later", kDay + 40 * kHour, n, kDay + 40 * kHour, 2 * n, n - n / 3 + n},
        {"a few lines 80 hours later", kDay + 80 * kHour, 10, kDay + 80 * kHour, 20, 10 - 3 + 10},
    };
    home.write(claude, "");
    home.write(codex, "");
    clear_usage_cache();
    for (const auto& step : steps) {
        if (step.lines > 0) write(step.from, step.lines, step.name);
        auto [daily, kept] = scan(step.since);
        EXPECT_EQ(daily.total_turns, step.turns) << step.name;
        EXPECT_EQ(kept.files, 2u) << step.name;
        EXPECT_EQ(kept.lines, step.kept) << step.name;
        // 32 bytes a line, 64 more for a line with a thinking time, and at most one chunk of
        // 2048 lines not yet filled per file.
        const std::size_t thinking = step.kept / 2 / 5 + 1;
        EXPECT_LE(kept.bytes, 32 * step.kept + 64 * 2 * thinking + 2 * 32 * 2048) << step.name;
    }
    clear_usage_cache();
    EXPECT_EQ(usage_cache_kept().lines, 0u);
}

TEST(UsageCache, ConcurrentScansAgreeWithOneScanFromNothing) {
    TempHome home;
    LogWriter w(7);
    home.write(".claude/projects/p/a.jsonl", w.lines_for(".claude", 3000));
    home.write(".claude/projects/p/b.jsonl", w.lines_for(".claude", 3000));
    home.write(".codex/sessions/2026/03/01/r.jsonl", w.lines_for(".codex", 2000));
    clear_usage_cache();
    std::vector<Everything> results(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < results.size(); ++i) {
            threads.emplace_back(
                [&, i] { results[i] = scan_everything(home.path(), i % 2 ? kDay : 0); });
        }
    }
    clear_usage_cache();
    const Everything day = scan_everything(home.path(), kDay);
    clear_usage_cache();
    const Everything all = scan_everything(home.path(), 0);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i % 2 ? day : all) << i;
    }
}

}  // namespace
}  // namespace nimbalo::token_stats::testing
