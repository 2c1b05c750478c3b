// Other tools' files are outside our control: a FIFO where a file should be, or JSON nested past
// any sense, must cost only the entries of the source that meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "ai_monitor/reading.hpp"
#include "ai_quota/discovery.hpp"
#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/refresh.hpp"
#include "ai_quota/source_helpers.hpp"
#include "discovery_fixture.hpp"
#include "quota_fixture.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;

std::string cost_line(double usd) {
    return Json{{"type", "cost-state"}, {"startTime", kNow - kHour}, {"totalCostUSD", usd}}.dump() +
           "\n";
}
std::string today_line() {
    return Json{{"type", "assistant"},
                {"timestamp", testing::rfc3339(kNow - kHour)},
                {"message", {{"usage", {{"input_tokens", 1}}}}}}
               .dump() +
           "\n";
}
double claude_cost_today(const testing::DiscoveryHome& home) {
    SourceLists lists = discover_claude_code(home.path(), kNow - 10 * kHour, kNow);
    if (lists.first.empty()) return -1;
    return lists.first[0].used_today_usd;
}

TEST(HostileSources, FifosAndDeepNestingCostOnlyTheirOwnSource) {
    token_stats::clear_usage_cache();
    testing::DiscoveryHome home;
    // Each of these would block a plain read for ever: nobody writes to them.
    for (const char* rel :
         {".codex/auth.json", ".codex/.codex-global-state.sqlite", ".codex/sessions/2026/a.jsonl",
          ".claude.json", ".claude/projects/p/s.jsonl", ".gemini/google_accounts.json",
          ".gemini/antigravity/antigravity_state.pbtxt",
          ".gemini/antigravity/brain/s/.system_generated/logs/transcript.jsonl",
          ".aws/sso/cache/kiro-auth-token.json", ".wb-switch/credit_usage_snapshots.json",
          ".config/Cursor/User/globalStorage/state.vscdb",
          ".config/Code/User/globalStorage/state.vscdb"}) {
        std::filesystem::create_directories((home.path() / rel).parent_path());
        ASSERT_EQ(::mkfifo((home.path() / rel).c_str(), 0600), 0) << rel;
    }
    std::string deep(100000, '[');
    home.write(".config/Trae/User/globalStorage/storage.json", "{\"a\":" + deep);
    home.write(".config/tessik/quotas.json",
               R"({"devin/me":{"quota":{"windows":[{"name":"5h","used":10}]}}})");
    home.mkdir(".kiro");

    Discovery d = discover_local_quota_sources(home.path(), kNow - 3'600'000, kNow);
    std::vector<std::string> ids;
    for (const auto& it : d.items) ids.push_back(it.id);
    for (const auto& it : d.extras) ids.push_back(it.id);
    // The quota file's entry, the bare Antigravity folder, Claude Code without account or logs,
    // Kiro with its default label: what the readable files give is all there.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "devin::me"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "antigravity"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "kiro"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "trae"), ids.end());
}

// The walk of the conversation logs stays inside the logs' folder: links to ".." or to a folder
// elsewhere are not followed (they could reach "/"), a link inside it reaches nothing twice.
TEST(HostileSources, LogWalkStaysInsideItsFolderAndCountsEachFileOnce) {
    token_stats::clear_usage_cache();
    testing::DiscoveryHome home;
    auto log = home.write(".claude/projects/p/s.jsonl", cost_line(1.5));
    testing::set_mtime_ms(log, kNow - 60'000);
    auto outside = home.write("elsewhere/x.jsonl", cost_line(40));
    testing::set_mtime_ms(outside, kNow - 30'000);
    const auto projects = home.path() / ".claude/projects";
    std::filesystem::create_directory_symlink("../../elsewhere", projects / "out");
    std::filesystem::create_directory_symlink("..", projects / "up");
    std::filesystem::create_directory_symlink("p", projects / "alias");
    RecentFiles files;
    walk_recent_files(projects, 4, files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, kNow - 60'000);
    EXPECT_DOUBLE_EQ(claude_cost_today(home), 1.5);
}

// Of a log longer than the read limit only its last lines are read: a hostile or runaway log
// costs a bounded read, and what counts for today is at its end.
TEST(HostileSources, OnlyTheEndOfAnOverlongLogIsRead) {
    token_stats::clear_usage_cache();
    testing::DiscoveryHome home;
    auto log = home.write(".claude/projects/p/big.jsonl", cost_line(7));
    {
        // A sparse stretch of 24 MiB without a line end, then today's line: no cost in the part
        // that is read.
        ASSERT_EQ(::truncate(log.c_str(), 24 << 20), 0);
        int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
        std::string tail = "\n" + today_line();
        ASSERT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    testing::set_mtime_ms(log, kNow - 60'000);
    EXPECT_DOUBLE_EQ(claude_cost_today(home), 0);
}

// A log that grows while it is read, faster than it is read, is read up to the size it had when
// it was opened: here every line read makes its writer append another.
TEST(HostileSources, AGrowingLogIsReadOnlyToTheSizeItHadWhenOpened) {
    nimbalo::testing::TempDir dir;
    const auto log = dir.write("growing.jsonl", "{\"n\":1}\n{\"n\":2}\n{\"n\":3}");
    std::ofstream writer(log, std::ios::app | std::ios::binary);
    std::vector<std::string> seen;
    ASSERT_TRUE(read_lines(log, [&](std::string_view line) {
        seen.emplace_back(line);
        if (seen.size() < 100) writer << "\n{\"n\":\"more\"}" << std::flush;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"n":1})", R"({"n":2})", R"({"n":3})"}));
}

// What a refresh read from a log is kept while the file keeps its stamp: an unchanged home is
// not read again. Here the file's bytes change behind an unchanged stamp (same inode, size and
// time), which only a reading would notice.
TEST(HostileSources, UnchangedLogsAreNotReadAgain) {
    token_stats::clear_usage_cache();
    testing::DiscoveryHome home;
    auto log = home.write(".claude/projects/p/s.jsonl", cost_line(1.25));
    testing::set_mtime_ms(log, kNow - 60'000);
    EXPECT_DOUBLE_EQ(claude_cost_today(home), 1.25);
    {
        int fd = ::open(log.c_str(), O_WRONLY);
        std::string same_size = cost_line(9.25);
        ASSERT_EQ(::pwrite(fd, same_size.data(), same_size.size(), 0),
                  static_cast<ssize_t>(same_size.size()));
        ::close(fd);
    }
    testing::set_mtime_ms(log, kNow - 60'000);
    EXPECT_DOUBLE_EQ(claude_cost_today(home), 1.25);
    testing::set_mtime_ms(log, kNow - 50'000);
    EXPECT_DOUBLE_EQ(claude_cost_today(home), 9.25);
}

// Today's token total and the five-hour window count the same logs; both stop at the largest
// number instead of wrapping.
TEST(HostileSources, TokenSumsSaturateTogether) {
    token_stats::clear_usage_cache();
    testing::QuotaHome h;
    nimbalo::testing::ScopedEnv home_env("HOME", h.home().c_str());
    std::string text;
    for (const char* id : {"m1", "m2"}) {
        text += Json{{"type", "assistant"},
                     {"timestamp", testing::rfc3339(kNow - kHour)},
                     {"requestId", id},
                     {"message",
                      {{"id", id},
                       {"usage", {{"input_tokens", std::uint64_t{1} << 63}, {"output_tokens", 0}}}}}}
                    .dump() +
                "\n";
    }
    std::filesystem::create_directories(h.home() / ".claude/projects/p");
    auto log = h.home() / ".claude/projects/p/s.jsonl";
    std::ofstream(log) << text;
    testing::set_mtime_ms(log, kNow - 60'000);
    auto board = refresh_quotas(h.home(), kNow - 10 * kHour, kNow);
    ASSERT_TRUE(board) << board.error();
    const QuotaItem* claude = find_quota_item(board->items, "claude");
    ASSERT_NE(claude, nullptr);
    EXPECT_EQ(claude->used_window_tokens, UINT64_MAX);
    EXPECT_EQ(claude->used_today_tokens, UINT64_MAX);
}

// Files that list thousands of accounts offer a bounded number of them.
TEST(HostileSources, ThousandsOfAccountsOfferABoundedNumber) {
    testing::DiscoveryHome home;
    Json old = Json::array();
    for (int i = 0; i < 3000; ++i) old.push_back("old" + std::to_string(i) + "@x.io");
    home.write(".gemini/google_accounts.json", Json{{"active", "me@x.io"}, {"old", old}}.dump());
    home.mkdir(".gemini/antigravity");
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({"github-u" + std::to_string(i) + "-usages", R"([{"id":"github.copilot"}])"});
    testing::make_db(home.path() / ".config/Code/User/globalStorage/state.vscdb",
                     "CREATE TABLE ItemTable(key TEXT, value TEXT)",
                     "INSERT INTO ItemTable VALUES(?1, ?2)", rows);
    EXPECT_EQ(discover_antigravity(home.path(), kNow).second.size(), kMaxSourceEntries);
    EXPECT_EQ(discover_copilot(home.path(), kNow).size(), kMaxSourceEntries);
    Discovery d = discover_local_quota_sources(home.path(), kNow - kHour, kNow);
    EXPECT_LE(d.extras.size(), 4 * kMaxSourceEntries);
}

// Bytes this process has read so far.
std::uint64_t bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// Every reader of other tools' files goes by one size rule: a file over the cap counts as absent
// and is not read; a reader of a log's newest lines reads its tail; a reader that counts every
// line reads the whole file. Each file here holds a counting line, a sparse stretch without a
// line end, and another counting line at its end.
TEST(HostileSources, EveryReaderKeepsTheSizeRule) {
    const std::string transcript =
        ".gemini/antigravity/brain/s1/.system_generated/logs/transcript.jsonl";
    auto planner_line = [] {
        return Json{{"type", "PLANNER_RESPONSE"},
                    {"created_at", testing::rfc3339(kNow - kHour)},
                    {"input_tokens", 1}}
                   .dump() +
               "\n";
    };
    auto claude_line = [](int n) {
        return Json{{"type", "assistant"},
                    {"timestamp", testing::rfc3339(kNow - kHour)},
                    {"requestId", "r" + std::to_string(n)},
                    {"message", {{"usage", {{"input_tokens", 1}}}}}}
                   .dump() +
               "\n";
    };
    struct Reader {
        const char* what;
        std::string file;
        std::function<std::string(int)> line;
        std::function<std::uint64_t(const testing::DiscoveryHome&)> count;
        std::uint64_t reach;  // how much of a file's end it reads
    };
    const std::vector<Reader> readers = {
        {"usage of the Antigravity transcripts", transcript, [&](int) { return planner_line(); },
         [](const testing::DiscoveryHome& h) {
             return token_stats::scan_antigravity_usage(h.path(), kNow - 10 * kHour, {})
                 .usage.turns;
         },
         kMaxToolFileBytes},
        {"usage of the Claude Code logs", ".claude/projects/p/s.jsonl", claude_line,
         [](const testing::DiscoveryHome& h) {
             return token_stats::scan_claude_code_usage(h.path(), kNow - 10 * kHour).usage.turns;
         },
         kMaxToolFileBytes},
        {"quota: Antigravity's five-hour window", transcript, [&](int) { return planner_line(); },
         [](const testing::DiscoveryHome& h) {
             SourceLists lists = discover_antigravity(h.path(), kNow);
             for (const auto* list : {&lists.first, &lists.second})
                 for (const auto& it : *list)
                     if (it.id == "antigravity") return it.used_window_tokens;
             return std::uint64_t{999};
         },
         kToolLogTailBytes},
        {"monitor: a transcript's tail", transcript, [&](int) { return planner_line(); },
         [&](const testing::DiscoveryHome& h) {
             std::string text = ai_monitor::read_tail_text(h.path() / transcript, 16384);
             std::uint64_t n = 0;
             for (auto at = text.find("PLANNER_RESPONSE"); at != std::string::npos;
                  at = text.find("PLANNER_RESPONSE", at + 1))
                 ++n;
             return n;
         },
         16384},
    };
    const std::uint64_t sizes[] = {64 << 10, 24 << 20, kMaxToolFileBytes + 1,
                                   std::uint64_t{2} << 30};
    for (const Reader& r : readers) {
        for (std::uint64_t size : sizes) {
            SCOPED_TRACE(std::string(r.what) + ", " + std::to_string(size) + " bytes");
            token_stats::clear_usage_cache();
            testing::DiscoveryHome home;
            home.mkdir(".gemini/antigravity");
            const std::string first = r.line(1), last = "\n" + r.line(2);
            auto path = home.write(r.file, first);
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - last.size())), 0);
            {
                int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
                ASSERT_EQ(::write(fd, last.data(), last.size()), static_cast<ssize_t>(last.size()));
                ::close(fd);
            }
            testing::set_mtime_ms(path, kNow - 60'000);
            const std::uint64_t before = bytes_read();
            // Both lines when the file is within the reader's reach, the last one when only its
            // end is, none over the cap.
            const std::uint64_t expected = size > kMaxToolFileBytes ? 0 : size > r.reach ? 1 : 2;
            EXPECT_EQ(r.count(home), expected);
            const std::uint64_t read_at_most =
                size > kMaxToolFileBytes ? 0 : std::min(size, r.reach);
            EXPECT_LE(bytes_read() - before, read_at_most + (1 << 20));
        }
    }
}

}  // namespace
}  // namespace nimbalo::ai_quota
