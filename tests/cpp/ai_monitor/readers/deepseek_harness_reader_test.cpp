#include <gtest/gtest.h>
#include <stdlib.h>

#include "ai_monitor/readers/deepseek_harness.hpp"
#include "ai_monitor/readers/reader_steps.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kRecords = ".dsh/storages/session_projcache/sessions/";
const std::string kLog = ".dsh/sessions/c1/session-1.jsonl";

struct Rec {
    bool ended = true;
    int last_turn = 3;
    int seq = 5;
    std::string approval = R"({"waiting":false,"pending":[],"requests":[],"turnOpen":false})";
    std::string pending_calls = "{}";
    std::string questions = "[]";
    std::string response = "done x";
};

std::string record(const Rec& r) {
    return R"({"record":{"rows":{"turnBoundary":{"seq":)" + std::to_string(r.seq) +
           R"(,"val":{"lastTurn":)" + std::to_string(r.last_turn) +
           R"(,"lastStepBoundary":{"kind":")" + (r.ended ? "end" : "step") +
           R"("},"openTurnStartSeq":null}},"approvalState":{"val":)" + r.approval +
           R"(},"sessionStats":{"val":{"turns":3,"pendingCalls":)" + r.pending_calls +
           R"(,"openStep":null}},"userQuestions":{"val":{"questions":{"active":)" + r.questions +
           R"(}}},"title":{"val":"My task"},"turnOutline":{"val":{"turns":[{"prompt":"do x","response":")" +
           r.response + R"("}]}}}}})";
}
std::function<void(const TempHome&)> rec(const std::string& id, Rec r, std::uint64_t mtime) {
    return [=](const TempHome& h) { h.write(kRecords + id + ".json", record(r), mtime); };
}
std::function<void(const TempHome&)> log_at(std::uint64_t mtime) {
    return [=](const TempHome& h) { h.write(kLog, "{}\n", mtime); };
}
template <class... F>
std::function<void(const TempHome&)> all(F... fs) {
    return [=](const TempHome& h) { (fs(h), ...); };
}

AiStatus read(const ReaderInput& in, DshMemory& m) {
    return read_deepseek_harness_status(in, m);
}

TEST(DeepSeekHarnessReader, Table) {
    ::setenv("DSH_HOME", "", 1);  // empty: the folder under the home folder
    const std::uint64_t T = kNow;
    Rec running;
    running.ended = false;
    running.pending_calls = R"({"call1":{}})";
    Rec asking;
    asking.approval = R"({"waiting":false,"pending":[],"requests":[1],"turnOpen":true})";
    asking.questions = R"([{"title":"Which DB?","text":"pick one"}])";
    Rec next = Rec{};
    next.seq = 6;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a running record 60 s old at start is work; waiting wins over an open turn",
         {
             {rec("c1", running, T - 60000), T, true, "working", "执行中 · do x", T - 60000},
             {rec("c1", asking, T + 1000), T + 1000, false, "attention", "待确认 · Which DB?",
              T + 1000},
             {nullptr, T + 1000 + 90001, false, "idle", ""},
         }},
        {"a running record 100 s old at start is not",
         {
             {rec("c1", running, T - 100000), T, true, "idle", ""},
         }},
        {"the same turn advanced finishes once",
         {
             {rec("c1", Rec{}, T - 200000), T, true, "idle", ""},
             {rec("c1", next, T), T + 1000, false, "attention", "已完成 · done x", T + 1000},
             {rec("c1", next, T + 36000), T + 36002, false, "idle", ""},
         }},
        {"a conversation first seen ended reports its turn once",
         {
             {[](const TempHome& h) { h.mkdir(kRecords); }, T, true, "idle", ""},
             {rec("c2", Rec{}, T), T + 1000, false, "attention", "已完成 · done x"},
         }},
        {"a growing session log is work; 7 s after it stops the conversation's reply is held",
         {
             {all(rec("c1", Rec{}, T - 300000), log_at(T - 300000)), T, true, "idle", ""},
             {log_at(T + 1000), T + 1000, false, "working", "运行中 · do x", T + 1000},
             {log_at(T + 2000), T + 2000, false, "working", "运行中 · do x", T + 2000},
             {nullptr, T + 9000, false, "working", "运行中 · do x"},
             {nullptr, T + 9001, false, "attention", "已完成 · done x", T + 9001},
         }},
        {"records that are not state records are passed over",
         {
             {[](const TempHome& h) {
                  h.write(kRecords + "bad.json", "{\"record\":", kNow);
                  h.write(kRecords + "odd.json", "{\"rows\":{}}\xFF", kNow - 1);
              },
              T, true, "idle", ""},
             {[](const TempHome& h) { h.write(kRecords + "bad.json", "[]", kNow + 1); }, T + 1000,
              false, "idle", ""},
         }},
    };
    for (const auto& c : cases) run_steps<DshMemory>(c.name, c.steps, read);
    ::unsetenv("DSH_HOME");
}

TEST(DeepSeekHarnessReader, QuestionText) {
    auto summary = [](const std::string& questions) {
        Rec r;
        r.questions = questions;
        return summarize_dsh_record(Json::parse(record(r)));
    };
    EXPECT_EQ(summary(R"(["Plain <b>q</b>"])")->question, "Plain q");
    EXPECT_EQ(summary(R"([{"text":"t","prompt":"p"}])")->question, "p");
    EXPECT_EQ(summary(R"([42])")->question, "");
    EXPECT_TRUE(summary(R"([42])")->waiting);
    EXPECT_FALSE(summary("[]")->waiting);
    EXPECT_FALSE(summarize_dsh_record(Json::parse(R"({"record":{}})")));
}

}  // namespace
}  // namespace nimbalo::ai_monitor
