#include <gtest/gtest.h>

#include "ai_monitor/readers/antigravity.hpp"
#include "ai_monitor/readers/reader_steps.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kDb = ".gemini/antigravity/conversation_summaries.db";
const std::string kSchema =
    "CREATE TABLE conversation_summaries(conversation_id TEXT, title TEXT, preview TEXT, "
    "status TEXT, not_fully_idle INTEGER, last_modified_time INTEGER);";

// Rows as SQL value lists: id, title, preview, status, not_fully_idle, last_modified_time.
std::function<void(const TempHome&)> db(std::vector<std::string> rows, std::uint64_t mtime) {
    return [=](const TempHome& h) {
        std::string sql = kSchema;
        for (const auto& r : rows) sql += "INSERT INTO conversation_summaries VALUES(" + r + ");";
        make_db(h, kDb, sql, mtime);
    };
}
std::string transcript(const std::string& id) {
    return ".gemini/antigravity/brain/" + id + "/.system_generated/logs/transcript.jsonl";
}

AiStatus read(const ReaderInput& in, AntigravityMemory& m) {
    return read_antigravity_status(in, m);
}

TEST(AntigravityReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a waiting conversation is named; the running one is remembered and finishes later",
         {
             {db({"'c1','Fix <b>bug</b>','','WAITING_for_approval',0,6",
                  "'c2','Refactor','','idle',1,5", "'c0','Older','','Pending',0,1"},
                 T - 5000),
              T, true, "attention", "待确认 · Fix bug", T},
             {db({"'c1','Fix bug','','done',0,6", "'c2','Refactor','','done',NULL,7"}, T), T + 1000,
              false, "attention", "已完成 · Refactor", T + 1000},
             {nullptr, T + 1000 + 35000, false, "attention", "已完成 · Refactor"},
             {nullptr, T + 1000 + 35001, false, "idle", ""},
         }},
        {"full case mapping: a long s upper-cases to S, so this status holds ASK",
         {
             {db({"'c1','T1','','ta\u017fk_done',0,9"}, T - 1000), T, true, "attention",
              "待确认 · T1"},
         }},
        {"task_running counts as waiting (it holds ASK); rows that do not fit are skipped",
         {
             {db({"'c1',x'4142','','running',1,9", "'c2','T2','','RUNNING',0,8",
                  "NULL,'T3','','waiting',0,7", "'c4','T4',NULL,'task_running',0,6"},
                 T - 1000),
              T, true, "attention", "待确认 · T4"},
         }},
        {"Orca's conversations are left to Orca",
         {
             {[](const TempHome& h) {
                  h.mkdir(".orca/agy-sessions/s1/brain/o1");
                  db({"'o1','Orca run','','waiting',0,9", "'c2','Mine','','idle',1,8"}, kNow)(h);
              },
              T, true, "working", "执行中 · Mine"},
         }},
        {"the transcript's planner reply beats a newer user input; a cut first line is skipped",
         {
             {[](const TempHome& h) {
                  h.write(
                      transcript("c1"),
                      std::string(13000, 'x') + "\n" +
                          R"({"type":"PLANNER_RESPONSE","response":"Renamed the **loader** and fixed every caller of it in the tree"})"
                          "\n"
                          R"({"type":"USER_INPUT","content":"please rename"})"
                          "\n",
                      kNow);
                  db({"'c1','Title','Preview','idle',1,9"}, kNow)(h);
              },
              T, true, "working", "执行中 · Renamed the loader and fixed every caller o…"},
         }},
        {"working stays 90 s while the database does not change, then idle without a finish",
         {
             {db({"'c1','Long job','','RUNNING',0,9"}, T), T, true, "working", "执行中 · Long job",
              T},
             {nullptr, T + 90000, false, "working", "执行中 · Long job", T},
             {nullptr, T + 90001, false, "idle", ""},
             {db({"'c1','Long job','','done',0,9"}, T + 95000), T + 95000, false, "idle", ""},
         }},
        {"an unreadable database answers from memory and is read again once it is fixed",
         {
             {db({"'c1','Job','','RUNNING',0,9"}, T), T, true, "working", "执行中 · Job"},
             {[](const TempHome& h) { h.write(kDb, std::string(4096, 'z'), kNow + 500); }, T + 1000,
              false, "working", "执行中 · Job"},
             {db({"'c1','Job','','done',0,9"}, T + 2000), T + 2000, false, "attention",
              "已完成 · Job"},
         }},
        {"no database: idle, and a hold is neither shown nor cleared",
         {
             {nullptr, T, true, "idle", ""},
         }},
    };
    for (const auto& c : cases) run_steps<AntigravityMemory>(c.name, c.steps, read);
}

TEST(AntigravityReader, ConversationIdsNeverLeaveTheBrainFolder) {
    TempHome home;
    home.write(".gemini/antigravity/secret/.system_generated/logs/transcript.jsonl",
               R"({"type":"USER_INPUT","content":"outside"})", kNow);
    home.write(transcript("ok"), R"({"type":"USER_INPUT","content":"inside"})", kNow);
    const auto folder = home / ".gemini/antigravity";
    EXPECT_EQ(read_antigravity_transcript(folder, "ok"), "inside");
    EXPECT_EQ(read_antigravity_transcript(folder, "../secret"), std::nullopt);
    EXPECT_EQ(read_antigravity_transcript(folder, ".."), std::nullopt);
    EXPECT_EQ(read_antigravity_transcript(folder, ""), std::nullopt);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
