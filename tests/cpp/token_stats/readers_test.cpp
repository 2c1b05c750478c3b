#include <gtest/gtest.h>

#include <optional>

#include "token_stats/usage_fixture.hpp"

namespace nimbalo::token_stats::testing {
namespace {

constexpr std::uint64_t T0 = kDay + 10 * kHour;  // 10:00
constexpr std::uint64_t kSec = 1000;

struct ClaudeLine {
    std::uint64_t ts;
    std::optional<std::string> request_id;
    std::optional<std::string> message_id;
    std::uint64_t input, cache_read, cache_creation, output;
    std::string extra = "";  // more top-level members, each with a leading comma
};

std::string claude(const ClaudeLine& l) {
    std::string s = R"({"parentUuid":"p","type":"assistant",)";
    if (l.request_id) s += R"("requestId":")" + *l.request_id + R"(",)";
    s += R"("timestamp":")" + iso(l.ts) + R"(","message":{)";
    if (l.message_id) s += R"("id":")" + *l.message_id + R"(",)";
    s += R"("model":"m","usage":{"input_tokens":)" + std::to_string(l.input) +
         R"(,"cache_read_input_tokens":)" + std::to_string(l.cache_read) +
         R"(,"cache_creation_input_tokens":)" + std::to_string(l.cache_creation) +
         R"(,"output_tokens":)" + std::to_string(l.output) + "}}" + l.extra + "}\n";
    return s;
}

std::string crlf(const std::string& lines) {
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string user_line(std::uint64_t ts) {
    return R"({"type":"user","timestamp":")" + iso(ts) +
           R"(","message":{"role":"user","content":"hi"}})"
           "\n";
}

struct ReaderCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // path under the home, bytes
    std::uint64_t since;
    Figures want;
    std::vector<TurnUsage> turns;
};

const std::string kProj = ".claude/projects/-home-u-proj/";

TEST(ClaudeCodeUsage, CountsTurnsAsTheLogsRecordThem) {
    const std::vector<ReaderCase> cases = {
        {"largest total wins, a tie goes to the later line; duration spans the lines",
         {{kProj + "s1.jsonl", claude({T0, "r1", "m1", 10, 40, 0, 50}) +
                                   claude({T0 + 2 * kSec, "r1", "m1", 50, 150, 0, 50}) +
                                   claude({T0 + 3 * kSec, "r1", "m1", 3, 200, 20, 27})}},
         kDay,
         {3, 220, 27, 250, 1},
         {{T0 + 3 * kSec, 250, 27, 3000}}},
        {"a span under 500 ms takes the largest thinking time",
         {{kProj + "s1.jsonl",
           claude({T0, "r1", {}, 1, 0, 0, 1, R"(,"thinkingDurationMs":900)"}) +
               claude({T0 + 400, "r1", {}, 1, 0, 0, 5, R"(,"thinkingDurationMs":700)"})}},
         kDay,
         {1, 0, 5, 6, 1},
         {{T0 + 400, 6, 5, 900}}},
        {"a line without tokens neither makes a turn nor moves one",
         {{kProj + "s1.jsonl", claude({T0, "r1", {}, 0, 0, 0, 0}) +
                                   claude({T0 + 9 * kSec, "r1", {}, 1, 1, 1, 1}) +
                                   claude({T0 + 20 * kSec, "r1", {}, 0, 0, 0, 0}) +
                                   claude({T0 + 30 * kSec, "r2", {}, 0, 0, 0, 0})}},
         kDay,
         {1, 2, 1, 4, 1},
         {{T0 + 9 * kSec, 4, 1, 0}}},
        {"a request repeated in another file (a resumed session) counts once",
         {{kProj + "s1.jsonl", claude({T0, "r1", "m1", 5, 0, 0, 5})},
          {kProj + "s2.jsonl", claude({T0 + 60 * kSec, "r1", "m1", 5, 0, 0, 5})},
          {kProj + "s1/subagents/agent-a.jsonl", claude({T0, "r9", "m9", 1, 0, 0, 1})}},
         kDay,
         {6, 0, 6, 12, 2},
         {{T0, 2, 1, 0}, {T0 + 60 * kSec, 10, 5, 60000}}},
        {"keys: request id (even empty), else message id, else the line",
         {{kProj + "s1.jsonl",
           claude({T0, "", "m1", 1, 0, 0, 1}) + claude({T0, "", "m2", 2, 0, 0, 2}) +
               claude({T0, {}, "m3", 3, 0, 0, 3}) + claude({T0, {}, "m3", 3, 0, 0, 4}) +
               claude({T0, {}, {}, 5, 0, 0, 5}) + claude({T0, {}, {}, 6, 0, 0, 6})}},
         kDay,
         {2 + 3 + 5 + 6, 0, 2 + 4 + 5 + 6, 4 + 7 + 10 + 12, 4},
         {{T0, 4, 2, 0}, {T0, 7, 4, 0}, {T0, 10, 5, 0}, {T0, 12, 6, 0}}},
        {"lines before the instant do not count, nor widen a turn",
         {{kProj + "s1.jsonl", claude({kDay - kSec, "r1", {}, 100, 0, 0, 100}) +
                                   claude({kDay, "r1", {}, 1, 0, 0, 1}) +
                                   claude({kDay + 5 * kSec, "r1", {}, 1, 0, 0, 2})}},
         kDay,
         {1, 0, 2, 3, 1},
         {{kDay + 5 * kSec, 3, 2, 5000}}},
        {"missing or unreadable timestamps count as the epoch",
         {{kProj + "s1.jsonl",
           R"({"type":"assistant","requestId":"a","message":{"usage":{"output_tokens":7}}})"
           "\n"
           R"({"type":"assistant","requestId":"b","timestamp":"2026-03-01t10:00:00Z","message":{"usage":{"output_tokens":7}}})"
           "\n"
           R"({"type":"assistant","requestId":"c","timestamp":12345,"message":{"usage":{"output_tokens":7}}})"
           "\n"}},
         kDay,
         {},
         {}},
        {"...and count when the instant is the epoch",
         {{kProj + "s1.jsonl",
           R"({"type":"assistant","requestId":"a","message":{"usage":{"output_tokens":7}}})"
           "\n"}},
         0,
         {0, 0, 7, 7, 1},
         {{0, 7, 7, 0}}},
        {"CRLF line ends",
         {{kProj + "s1.jsonl", crlf(user_line(T0) + claude({T0, "r1", {}, 1, 0, 0, 1}) +
                                    claude({T0 + kSec, "r2", {}, 2, 0, 0, 2}))}},
         kDay,
         {3, 0, 3, 6, 2},
         {{T0, 2, 1, 0}, {T0 + kSec, 4, 2, 0}}},
        {"a half-written last line does not count",
         {{kProj + "s1.jsonl",
           claude({T0, "r1", {}, 1, 0, 0, 1}) + claude({T0, "r2", {}, 2, 0, 0, 2}).substr(0, 120)}},
         kDay,
         {1, 0, 1, 2, 1},
         {{T0, 2, 1, 0}}},
        {"a complete last line without its line feed counts",
         {{kProj + "s1.jsonl", claude({T0, "r1", {}, 1, 0, 0, 1}) +
                                   R"({"type":"assistant","requestId":"r2","timestamp":")" +
                                   iso(T0) + R"(","message":{"usage":{"input_tokens":2}}})"}},
         kDay,
         {3, 0, 1, 4, 2},
         {{T0, 2, 0, 0}, {T0, 2, 1, 0}}},
        {"a line that is not UTF-8 ends the file",
         {{kProj + "s1.jsonl", claude({T0, "r1", {}, 1, 0, 0, 1}) + "{\"x\":\"\xff\"}\n" +
                                   claude({T0, "r2", {}, 2, 0, 0, 2})},
          {kProj + "s2.jsonl", claude({T0, "r3", {}, 4, 0, 0, 4})}},
         kDay,
         {5, 0, 5, 10, 2},
         {{T0, 2, 1, 0}, {T0, 8, 4, 0}}},
        {"a line of several megabytes",
         {{kProj + "s1.jsonl",
           claude({T0,
                   "r1",
                   {},
                   1,
                   0,
                   0,
                   1,
                   R"(,"toolUseResult":")" + std::string(3'000'000, 'x') + "\""}) +
               claude({T0, "r2", {}, 2, 0, 0, 2})}},
         kDay,
         {3, 0, 3, 6, 2},
         {{T0, 2, 1, 0}, {T0, 4, 2, 0}}},
        {"lines that are skipped",
         {{kProj + "s1.jsonl",
           // not the assistant's line, no message object, usage not an object, bad numbers,
           // a name the substring test does not see, not JSON, not an object
           R"({"type":"user","timestamp":")" + iso(T0) +
               R"(","message":{"role":"assistant","usage":{"input_tokens":3}}})" + "\n" +
               R"({"type":"assistant","timestamp":")" + iso(T0) + R"(","message":"usage"})" + "\n" +
               R"({"type":"assistant","timestamp":")" + iso(T0) + R"(","message":{"usage":5}})" +
               "\n" + R"({"type":"assistant","timestamp":")" + iso(T0) +
               R"(","message":{"usage":{"input_tokens":-1,"output_tokens":1.5,"cache_read_input_tokens":"9"}}})" +
               "\n" + R"({"type":"assistant","timestamp":")" + iso(T0) +
               R"(","message":{"us\u0061ge":{"input_tokens":3}}})" + "\n" +
               R"({"type":"assistant","usage" )" + "\n" + R"(["usage","assistant"])" + "\n"}},
         kDay,
         {},
         {}},
        {"the top-level timestamp decides, whatever nested members say",
         {{kProj + "s1.jsonl",
           claude({kDay - kSec,
                   "a",
                   {},
                   1,
                   0,
                   0,
                   1,
                   R"(,"snapshot":{"timestamp":")" + iso(T0) + "\"}"}) +
               claude({T0,
                       "b",
                       {},
                       2,
                       0,
                       0,
                       2,
                       R"(,"snapshot":{"timestamp":")" + iso(kDay - kSec) + "\"}"}) +
               R"({"type":"assistant","requestId":"c","time\u0073tamp":")" + iso(T0) +
               R"(","message":{"usage":{"output_tokens":4}}})" + "\n" +
               R"({"type":"assistant","requestId":"d","timestamp" : ")" + iso(T0) +
               R"(","message":{"usage":{"output_tokens":8}}})" + "\n"}},
         kDay,
         {2, 0, 14, 16, 3},
         {{T0, 4, 2, 0}, {T0, 4, 4, 0}, {T0, 8, 8, 0}}},
        {"only .jsonl files down to three levels below the projects folder",
         {{kProj + "a/b/deep.jsonl", claude({T0, "r1", {}, 1, 0, 0, 1})},
          {kProj + "a/b/c/too-deep.jsonl", claude({T0, "r2", {}, 2, 0, 0, 2})},
          {kProj + "UPPER.JSONL", claude({T0, "r3", {}, 4, 0, 0, 4})},
          {kProj + ".jsonl", claude({T0, "r4", {}, 8, 0, 0, 8})}},
         kDay,
         {1, 0, 1, 2, 1},
         {{T0, 2, 1, 0}}},
    };
    for (const auto& c : cases) {
        TempHome home;
        for (const auto& [rel, bytes] : c.files) home.write(rel, bytes);
        clear_usage_cache();
        auto scan = scan_claude_code_usage(home.path(), c.since);
        EXPECT_EQ(figures(scan.usage), c.want) << c.name;
        EXPECT_EQ(sorted(scan.turns), sorted(c.turns)) << c.name;
        EXPECT_EQ(scan.usage.id, "claude");
        EXPECT_EQ(scan.usage.name, "Claude Code");
    }
}

TEST(ClaudeCodeUsage, FilesLastModifiedBeforeTheInstantAreNotRead) {
    TempHome home;
    home.write(kProj + "old.jsonl", claude({T0, "r1", {}, 1, 0, 0, 1}));
    home.set_mtime_ms(kProj + "old.jsonl", kDay - 1);
    home.write(kProj + "new.jsonl", claude({T0, "r2", {}, 2, 0, 0, 2}));
    home.set_mtime_ms(kProj + "new.jsonl", kDay);
    clear_usage_cache();
    EXPECT_EQ(figures(scan_claude_code_usage(home.path(), kDay).usage), (Figures{2, 0, 2, 4, 1}));
    EXPECT_EQ(figures(scan_claude_code_usage(home.path(), kDay - 1).usage),
              (Figures{3, 0, 3, 6, 2}));
}

std::string codex_record(std::uint64_t ts, std::optional<std::string> response, std::uint64_t input,
                         std::uint64_t cached, std::uint64_t output, std::uint64_t total) {
    std::string s = R"({"timestamp":")" + iso(ts) + R"(","type":"token_usage_record","payload":{)";
    if (response) s += R"("response_id":")" + *response + R"(",)";
    return s + R"("usage":{"input_tokens":)" + std::to_string(input) +
           R"(,"cached_input_tokens":)" + std::to_string(cached) + R"(,"output_tokens":)" +
           std::to_string(output) + R"(,"total_tokens":)" + std::to_string(total) + "}}}\n";
}

std::string codex_event(std::uint64_t ts, std::uint64_t input, std::uint64_t cached,
                        std::uint64_t output, std::uint64_t total) {
    return R"({"timestamp":")" + iso(ts) +
           R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":999999},"last_token_usage":{"input_tokens":)" +
           std::to_string(input) + R"(,"cached_input_tokens":)" + std::to_string(cached) +
           R"(,"output_tokens":)" + std::to_string(output) + R"(,"total_tokens":)" +
           std::to_string(total) + "}},\"rate_limits\":null}}\n";
}

const std::string kDayDir = ".codex/sessions/2026/03/01/";

TEST(CodexUsage, CountsRecordsPerFileAndEventsOnlyWithoutRecords) {
    const std::vector<ReaderCase> cases = {
        {"input excludes the cached part; the total is at least input + output",
         {{kDayDir + "rollout-a.jsonl", codex_record(T0, "resp1", 100, 80, 10, 95)}},
         kDay,
         {20, 80, 10, 110, 1},
         {{T0, 110, 10, 0}}},
        {"records win over events in the same file; one response is one turn",
         {{kDayDir + "rollout-a.jsonl", codex_event(T0, 1000, 0, 0, 1000) +
                                            codex_record(T0 + kSec, "resp1", 10, 0, 5, 15) +
                                            codex_record(T0 + 4 * kSec, "resp1", 10, 0, 10, 20) +
                                            codex_record(T0 + 6 * kSec, {}, 1, 0, 1, 2) +
                                            codex_record(T0 + 7 * kSec, {}, 1, 0, 1, 2)}},
         kDay,
         {12, 0, 12, 24, 3},
         {{T0 + 4 * kSec, 20, 10, 3000}, {T0 + 6 * kSec, 2, 1, 0}, {T0 + 7 * kSec, 2, 1, 0}}},
        {"a file with events only counts each event",
         {{kDayDir + "rollout-b.jsonl", codex_event(T0, 10, 5, 1, 0) +
                                            codex_event(T0 + kSec, 10, 5, 1, 0) +
                                            codex_event(T0 + 2 * kSec, 0, 0, 0, 0)}},
         kDay,
         {10, 10, 2, 22, 2},
         {{T0, 11, 1, 0}, {T0 + kSec, 11, 1, 0}}},
        {"the same response in two files counts twice",
         {{kDayDir + "rollout-a.jsonl", codex_record(T0, "resp1", 10, 0, 0, 10)},
          {".codex/sessions/2026/03/02/rollout-c.jsonl", codex_record(T0, "resp1", 10, 0, 0, 10)}},
         kDay,
         {20, 0, 0, 20, 2},
         {{T0, 10, 0, 0}, {T0, 10, 0, 0}}},
        {"an old record does not hide the events; other types do not count",
         {{kDayDir + "rollout-a.jsonl",
           codex_record(kDay - kSec, "resp0", 100, 0, 0, 100) + codex_event(T0, 3, 0, 0, 3) +
               R"({"timestamp":")" + iso(T0) +
               R"(","type":"response_item","payload":{"type":"token_count"}})" + "\n"}},
         kDay,
         {3, 0, 0, 3, 1},
         {{T0, 3, 0, 0}}},
        {"five levels deep at most",
         {{".codex/sessions/2026/03/01/x/rollout.jsonl", codex_record(T0, "r", 1, 0, 0, 1)},
          {".codex/sessions/2026/03/01/x/y/rollout.jsonl", codex_record(T0, "r", 2, 0, 0, 2)}},
         kDay,
         {1, 0, 0, 1, 1},
         {{T0, 1, 0, 0}}},
    };
    for (const auto& c : cases) {
        TempHome home;
        for (const auto& [rel, bytes] : c.files) home.write(rel, bytes);
        clear_usage_cache();
        auto scan = scan_codex_usage(home.path(), c.since);
        EXPECT_EQ(figures(scan.usage), c.want) << c.name;
        EXPECT_EQ(sorted(scan.turns), sorted(c.turns)) << c.name;
    }
}

std::string planner(std::uint64_t ts, std::uint64_t input, std::uint64_t cache,
                    std::uint64_t output, std::string type = "PLANNER_RESPONSE") {
    return R"({"type":")" + type + R"(","created_at":")" + iso(ts) + R"(","input_tokens":)" +
           std::to_string(input) + R"(,"cache_read_tokens":)" + std::to_string(cache) +
           R"(,"output_tokens":)" + std::to_string(output) + "}\n";
}

std::string transcript(const std::string& brain, const std::string& session) {
    return brain + "/" + session + "/.system_generated/logs/transcript.jsonl";
}

TEST(TranscriptUsage, OneTranscriptPerSessionAndOrcaSessionsCountForOrca) {
    TempHome home;
    const std::string ag = ".gemini/antigravity/brain", cli = ".gemini/antigravity-cli/brain";
    const std::string orca = ".config/orca/agy-sessions/o1/brain";
    // S1 in both Antigravity folders: the newer transcript counts.
    home.write(transcript(ag, "S1"), planner(T0, 1000, 0, 0));
    home.set_mtime_ms(transcript(ag, "S1"), T0);
    home.write(transcript(cli, "S1"), planner(T0, 1, 2, 3) + planner(T0, 1, 2, 3) +
                                          planner(T0, 9, 9, 9, "USER_INPUT") +
                                          planner(kDay - kSec, 50, 0, 0));
    home.set_mtime_ms(transcript(cli, "S1"), T0 + kSec);
    // S3 twice with the same time: the larger file counts.
    home.write(transcript(ag, "S3"), planner(T0, 4, 0, 0));
    home.write(transcript(cli, "S3"), planner(T0, 40, 0, 0) + "\n");
    home.set_mtime_ms(transcript(ag, "S3"), T0);
    home.set_mtime_ms(transcript(cli, "S3"), T0);
    // S2 ran in Orca and also appears under Antigravity.
    home.write(transcript(orca, "S2"), planner(T0, 100, 0, 7));
    home.write(transcript(ag, "S2"), planner(T0, 100000, 0, 0));
    // An Orca session without a transcript still belongs to Orca.
    fs::create_directories(home.path() / orca / "S4");
    home.write(transcript(ag, "S4"), planner(T0, 200000, 0, 0));
    // A transcript last written before the instant is not read.
    home.write(transcript(ag, "S5"), planner(T0, 300000, 0, 0));
    home.set_mtime_ms(transcript(ag, "S5"), kDay - 1);
    clear_usage_cache();

    auto orca_scan = scan_orca_usage(home.path(), kDay);
    EXPECT_EQ(figures(orca_scan.usage), (Figures{100, 0, 7, 107, 1}));
    EXPECT_EQ(orca_scan.seen, (std::set<std::string>{"S2", "S4"}));
    EXPECT_EQ(sorted(orca_scan.turns), (std::vector<TurnUsage>{{T0, 107, 7, 0}}));

    auto ag_scan = scan_antigravity_usage(home.path(), kDay, orca_scan.seen);
    EXPECT_EQ(figures(ag_scan.usage), (Figures{42, 4, 6, 52, 3}));
    EXPECT_EQ(sorted(ag_scan.turns),
              (std::vector<TurnUsage>{{T0, 6, 3, 0}, {T0, 6, 3, 0}, {T0, 40, 0, 0}}));

    auto daily = scan_daily_usage(home.path(), kDay);
    ASSERT_EQ(daily.tools.size(), 2u);
    EXPECT_EQ(daily.tools[0].id, "orca");
    EXPECT_EQ(daily.tools[1].id, "antigravity");
    EXPECT_EQ(daily.total_tokens, 159u);
    EXPECT_EQ(daily.total_turns, 4u);

    EXPECT_EQ(orca_brain_dirs(home.path()),
              (std::vector<fs::path>{home.path() / ".config/orca/agy-sessions/o1/brain"}));
}

TEST(DailyUsage, EmptyHomeRepliesZeroesInDeclaredOrder) {
    TempHome home;
    clear_usage_cache();
    auto daily = scan_daily_usage(home.path(), kDay);
    EXPECT_EQ(daily, DailyUsage{});
    EXPECT_EQ(
        to_json(daily).dump(),
        R"({"total_tokens":0,"input_tokens":0,"cache_tokens":0,"output_tokens":0,"total_turns":0,"tools":[]})");
}

TEST(DailyUsage, EqualTotalsKeepTheToolOrderAndSumsCoverListedTools) {
    TempHome home;
    home.write(kDayDir + "rollout-a.jsonl", codex_record(T0, "r", 7, 3, 0, 10));
    home.write(kProj + "s.jsonl", claude({T0, "r", {}, 4, 3, 2, 1}));
    home.write(transcript(".config/orca/agy-sessions/o/brain", "S1"), planner(T0, 5, 0, 5));
    home.write(transcript(".gemini/antigravity/brain", "S2"), planner(T0, 1, 8, 1));
    clear_usage_cache();
    auto daily = scan_daily_usage(home.path(), kDay);
    EXPECT_EQ(
        to_json(daily).dump(),
        R"({"total_tokens":40,"input_tokens":14,"cache_tokens":16,"output_tokens":7,"total_turns":4,"tools":[)"
        R"({"id":"antigravity","name":"Antigravity","input_tokens":1,"cache_tokens":8,"output_tokens":1,"total_tokens":10,"turns":1},)"
        R"({"id":"orca","name":"Orca","input_tokens":5,"cache_tokens":0,"output_tokens":5,"total_tokens":10,"turns":1},)"
        R"({"id":"claude","name":"Claude Code","input_tokens":4,"cache_tokens":5,"output_tokens":1,"total_tokens":10,"turns":1},)"
        R"({"id":"codex","name":"Codex","input_tokens":4,"cache_tokens":3,"output_tokens":0,"total_tokens":10,"turns":1}]})");
    // since 0 counts every stamped line; a later instant leaves tools out
    EXPECT_EQ(scan_daily_usage(home.path(), 0), daily);
    EXPECT_EQ(scan_daily_usage(home.path(), T0 + 1), DailyUsage{});
}

}  // namespace
}  // namespace nimbalo::token_stats::testing
