#include <gtest/gtest.h>

#include "ai_monitor/readers/reader_steps.hpp"
#include "ai_monitor/readers/workbuddy.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kDb = ".workbuddy/workbuddy.db";

// Rows: id, title, custom_title, status, unread, updated_at, deleted_at. The database is kept
// in write-ahead-log mode, as its tool keeps it.
std::function<void(const TempHome&)> db(std::vector<std::string> rows, std::uint64_t mtime) {
    return [=](const TempHome& h) {
        std::string sql =
            "PRAGMA journal_mode=WAL; CREATE TABLE sessions(id TEXT, title TEXT, custom_title "
            "TEXT, status TEXT, unread INTEGER, updated_at INTEGER, deleted_at INTEGER);";
        for (const auto& r : rows) sql += "INSERT INTO sessions VALUES(" + r + ");";
        make_db(h, kDb, sql, mtime);
    };
}

AiStatus read(const ReaderInput& in, WorkBuddyMemory& m) {
    return read_workbuddy_status(in, m);
}

TEST(WorkBuddyReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"anything running wins over a waiting conversation; a network error counts as work",
         {
             {db({"'a','Plan','','Interrupted_Run',0,9,NULL",
                  "'b','Net','','network_error',0,8,NULL"},
                 T),
              T, true, "working", "处理中 · Net", T},
         }},
        {"a finished newer conversation beats an older waiting one; the first scan reports no "
         "finish",
         {
             {db({"'a','Alpha','','running',0,9,NULL", "'b','Beta','','idle',2,8,NULL"}, T - 9000),
              T, true, "working", "处理中 · Alpha"},
             {db({"'a','Alpha','','done',0,10,NULL", "'w','Wait','','awaiting_input',0,1,NULL"}, T),
              T + 1000, false, "attention", "已完成 · Alpha", T + 1000},
         }},
        {"a growing unread count is a new reply; a custom title wins, an empty one does not",
         {
             {db({"'a','Plain','Mine','idle',2,9,NULL", "'b','Other','','idle',0,8,NULL"},
                 T - 9000),
              T, true, "idle", ""},
             {db({"'a','Plain','Mine','idle',3,9,NULL", "'b','Other','','idle',0,8,NULL"}, T),
              T + 1000, false, "attention", "已完成 · Mine"},
             {db({"'a','Plain','Mine','idle',3,9,NULL", "'b','Other','','idle',1,10,NULL"},
                 T + 2000),
              T + 2000, false, "attention", "已完成 · Other"},
         }},
        {"deleted conversations and rows that do not fit are left out",
         {
             {db({"'a','Gone','','waiting',0,9,5", "'b',x'00','','waiting',0,8,NULL",
                  "'c','Bad UTF-8 ' || CAST(x'ff' AS TEXT),'','waiting',0,7,NULL",
                  "'d','Kept','','waiting',0,6,NULL"},
                 T),
              T, true, "attention", "待确认 · Kept", T},
             {nullptr, T + 90000, false, "attention", "待确认 · Kept"},
             {nullptr, T + 90001, false, "idle", ""},
         }},
        {"full case mapping: the Kelvin sign lower-cases to k, so this status holds work",
         {
             {db({"'a','Net','','NETWOR\u212A_ERROR',0,9,NULL"}, T), T, true, "working",
              "处理中 · Net", T},
         }},
        {"working holds 90 s while unchanged, then idle without a finish",
         {
             {db({"'a','Job','','streaming',0,9,NULL"}, T), T, true, "working", "处理中 · Job"},
             {nullptr, T + 90001, false, "idle", ""},
             {db({"'a','Job','','done',0,9,NULL"}, T + 95000), T + 95000, false, "idle", ""},
         }},
    };
    for (const auto& c : cases) run_steps<WorkBuddyMemory>(c.name, c.steps, read);
}

// A database whose query fails (here: a column is missing, as with a view that never ends or a
// lock held for long) is not queried again at every scan while it stays as it is: after a
// failure the same stamp is read again only after 30 s, then after ever longer waits; a change
// is read at once.
TEST(WorkBuddyReader, AFailingDatabaseIsNotQueriedAtEveryScan) {
    const std::uint64_t T = kNow;
    auto broken = [=](const TempHome& h) {
        make_db(h, kDb, "PRAGMA journal_mode=WAL; CREATE TABLE sessions(id TEXT);", T);
    };
    // The same size and time as the broken one: only reading it tells them apart.
    auto fixed_in_place = db({"'a','Kept','','waiting',0,9,NULL"}, T);
    run_steps<WorkBuddyMemory>(
        "failing, then readable with the same stamp",
        {
            {broken, T, true, "idle", ""},
            {fixed_in_place, T + 2500, false, "idle", ""},
            {nullptr, T + 25000, false, "idle", ""},
            {nullptr, T + 30000, false, "attention", "待确认 · Kept"},
        },
        read);
    run_steps<WorkBuddyMemory>("the waits grow while it keeps failing",
                               {
                                   {broken, T, true, "idle", ""},
                                   {nullptr, T + 30000, false, "idle", ""},
                                   {fixed_in_place, T + 60000, false, "idle", ""},
                                   {nullptr, T + 90000, false, "attention", "待确认 · Kept"},
                               },
                               read);
    run_steps<WorkBuddyMemory>(
        "a change is read at once",
        {
            {broken, T, true, "idle", ""},
            {db({"'a','Kept','','waiting',0,9,NULL"}, T + 1000), T + 1000, false, "attention",
             "待确认 · Kept"},
        },
        read);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
