#include <gtest/gtest.h>

#include "ai_monitor/readers/claude.hpp"
#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kLog = ".claude/projects/p/a.jsonl";

std::string assistant(std::string_view stop, std::string_view text) {
    return R"({"type":"assistant","message":{"stop_reason":")" + std::string(stop) +
           R"(","content":[{"type":"text","text":")" + std::string(text) +
           R"("},{"type":"tool_use","name":"Bash"}]}})" + "\n";
}
const std::string kUser = R"({"type":"user","message":{"role":"user","content":"go on"}})"
                          "\n";
const std::string kCost = R"({"type":"cost-state","total":1})"
                          "\n";
std::string last_prompt(std::string_view text) {
    return R"({"type":"last-prompt","lastPrompt":")" + std::string(text) + "\"}\n";
}

std::function<void(const TempHome&)> log(std::string content, std::uint64_t mtime,
                                         std::string path = kLog) {
    return [=](const TempHome& h) {
        h.mkdir(".claude");
        h.write(path, content, mtime);
    };
}
std::function<void(const TempHome&)> grow(std::string content, std::uint64_t mtime) {
    return [=](const TempHome& h) { h.append(kLog, content, mtime); };
}

AiStatus read(const ReaderInput& in, ClaudeMemory& m) {
    return read_claude_status(in, m);
}

TEST(ClaudeReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Case> cases = {
        {"tool_use written 3 s ago works, then counts as answered 7001 ms after the write",
         {
             {log(assistant("tool_use", "Fixing **tests**"), T - 3000), T, true, "working",
              "执行中 · Fixing tests", T - 3000},
             {nullptr, T + 4000, false, "working", "执行中 · Fixing tests", T - 3000},
             {nullptr, T + 4001, false, "attention", "已回复 · Fixing tests", T + 4001},
             {nullptr, T + 4001 + 35000, false, "attention", "已回复 · Fixing tests"},
             {nullptr, T + 4001 + 35001, false, "idle", "", 0},
         }},
        {"end_turn is not reported on the first scan, but on a later one",
         {
             {log(assistant("end_turn", "Done it"), T - 1000), T, true, "idle", "", 0},
             {grow(assistant("end_turn", "Done again"), T + 1000), T + 2000, false, "attention",
              "已回复 · Done again", T + 2000},
         }},
        {"a change first seen late while working with tool_use waits 90 s for the user",
         {
             {log(assistant("tool_use", "Run rm"), T - 1000), T, true, "working",
              "执行中 · Run rm"},
             {grow(assistant("tool_use", "Run rm now"), T + 1000), T + 9000, false, "attention",
              "待确认 · Run rm now", T + 9000},
             {nullptr, T + 9000 + 90000, false, "attention", "待确认 · Run rm now"},
             {nullptr, T + 9000 + 90001, false, "idle", ""},
         }},
        {"a user line 8 s old after working ends the turn",
         {
             {log(kUser, T - 1000), T, true, "working", "执行中…"},
             {grow(kUser, T + 1000), T + 9000, false, "attention", "已回复"},
         }},
        {"last-prompt and cost-state after a reply: title from the prompt, marker from the reply",
         {
             {log("", T - 60000), T - 50000, true, "idle", ""},
             {grow(assistant("end_turn", "ok") + last_prompt("Refactor <b>parser</b>") + kCost, T),
              T + 1000, false, "attention", "已回复 · Refactor parser"},
         }},
        {"a log three levels down is never the newest",
         {
             {[&](const TempHome& h) {
                  h.mkdir(".claude");
                  h.write(".claude/projects/p/x/y/deep.jsonl", assistant("tool_use", "deep"), T);
                  h.write(kLog, assistant("tool_use", "shallow"), T - 2000);
              },
              T, true, "working", "执行中 · shallow"},
         }},
        {"dismissal hides the hold; a later hold shows again",
         {
             {log(assistant("tool_use", "A"), T - 1000), T, true, "working", "执行中 · A"},
             {grow(assistant("end_turn", "B"), T + 1000), T + 2000, false, "attention",
              "已回复 · B"},
             {nullptr, T + 3000, false, "idle", "", 0, T + 2000},
             {grow(assistant("end_turn", "C"), T + 4000), T + 5000, false, "attention",
              "已回复 · C", T + 5000, T + 2000},
         }},
        {"a fresh line longer than the tail window keeps a running turn running",
         {
             {log(assistant("tool_use", "Long job"), T - 1000), T, true, "working",
              "执行中 · Long job"},
             {grow(R"({"type":"user","toolUseResult":")" + std::string(40000, 'x') + "\"}\n",
                   T + 1000),
              T + 2000, false, "working", "执行中 · Long job", T + 1000},
             {nullptr, T + 8001, false, "attention", "已回复 · Long job"},
         }},
        {"malformed, truncated and invalid UTF-8 lines are passed over",
         {
             {log(assistant("tool_use", "Bad \xFF byte") + "{not json\n" +
                      R"({"type":"assistant","message":{"stop_reason":42}})" + "\n" +
                      R"({"type":"user","message":{"stop_reason":"end_turn_x")",
                  T - 1000),
              T, true, "working", "执行中 · Bad \uFFFD byte"},
             {log(std::string("\xFF\xFE\x00\x01garbage\n\n\n", 15), T + 1000), T + 2000, false,
              "working", "执行中 · Bad \uFFFD byte"},
             {nullptr, T + 8001, false, "attention", "已回复 · Bad \uFFFD byte"},
         }},
        {"no projects folder: idle and the memory is kept",
         {
             {[](const TempHome& h) { h.mkdir(".claude"); }, T, true, "idle", "", 0},
         }},
    };
    for (const auto& c : cases) run_reader_steps<ClaudeMemory>(c.name, c.steps, read);
}

TEST(ClaudeReader, InstalledFollowsTheClaudeFolder) {
    TempHome home;
    ClaudeMemory memory;
    const std::map<std::string, std::string> last;
    auto places = home.places();
    EXPECT_FALSE(read_claude_status({places, kNow, 0, true, last}, memory).installed);
    home.mkdir(".claude");
    EXPECT_TRUE(read_claude_status({places, kNow, 0, true, last}, memory).installed);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
