#include <gtest/gtest.h>

#include "ai_monitor/readers/codex.hpp"
#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kState = ".codex/.codex-global-state.json";
const std::string kLog = ".codex/sessions/2025/01/02/rollout-1.jsonl";

// Unread arrays of `sizes`, plus members that never count.
std::string unread_state(std::vector<int> sizes) {
    std::string threads;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string items;
        for (int k = 0; k < sizes[i]; ++k) items += (k ? "," : "") + std::to_string(k);
        threads += (i ? "," : "") + ("\"t" + std::to_string(i) + "\":[" + items + "]");
    }
    return R"({"electron-thread-read-state-v1":{"unreadByIdentity":{"acct":{)" + threads +
           R"(,"note":"x"},"direct":[9,9,9]}}})";
}
std::string event(std::string_view type, std::string_view extra = "") {
    return R"({"type":"event_msg","payload":{"type":")" + std::string(type) + "\"" +
           std::string(extra) + "}}\n";
}
std::string reply(std::string_view text) {
    return R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
           std::string(text) + R"("}]}})" + "\n";
}

std::function<void(const TempHome&)> file(std::string path, std::string content,
                                          std::uint64_t mtime) {
    return [=](const TempHome& h) { h.write(path, content, mtime); };
}
std::function<void(const TempHome&)> grow(std::string content, std::uint64_t mtime) {
    return [=](const TempHome& h) { h.append(kLog, content, mtime); };
}

AiStatus read(const ReaderInput& in, CodexMemory& m) {
    return read_codex_status(in, m);
}

TEST(CodexReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Case> cases = {
        {"unread grows after the first scan: new replies for 35 s; the first scan says nothing",
         {
             {file(kState, unread_state({3, 2}), T - 9000), T, true, "idle", ""},
             {file(kState, unread_state({3, 3}), T), T + 1000, false, "attention", "有新回复",
              T + 1000},
             {nullptr, T + 36000, false, "attention", "有新回复"},
             {nullptr, T + 36001, false, "idle", ""},
         }},
        {"the stored count follows a fall, so the next rise announces again",
         {
             {file(kState, unread_state({3}), T - 9000), T, true, "idle", ""},
             {file(kState, unread_state({1}), T - 5000), T + 1000, false, "idle", ""},
             {file(kState, unread_state({2}), T - 1000), T + 2000, false, "attention", "有新回复"},
         }},
        {"a malformed or non-UTF-8 state file counts nothing",
         {
             {file(kState, unread_state({1}), T - 9000), T, true, "idle", ""},
             {file(kState, "{\"electron-thread-read-state-v1\":", T - 5000), T + 1000, false,
              "idle", ""},
             {file(kState, unread_state({4}) + "\xFF", T - 4000), T + 2000, false, "idle", ""},
         }},
        {"lines without a marker are passed over; the reply gives the title",
         {
             {file(
                  kLog,
                  reply("Patched the **loader**") + event("agent_reasoning") + event("token_count"),
                  T - 2000),
              T, true, "working", "运行中 · Patched the loader", T - 2000},
             {nullptr, T + 5000, false, "working", "运行中 · Patched the loader"},
             {nullptr, T + 5001, false, "attention", "已完成 · Patched the loader", T + 5001},
         }},
        {"task_complete gives the title and the end",
         {
             {file(kLog, event("task_started"), T - 60000), T, true, "idle", ""},
             {grow(event("task_complete", R"(,"last_agent_message":"All <i>green</i>")"), T),
              T + 1000, false, "attention", "已完成 · All green"},
         }},
        {"working shows before a new unread hold (whose text it takes), which shows once the "
         "task stops",
         {
             {[&](const TempHome& h) {
                  h.write(kState, unread_state({1}), T - 9000);
                  h.write(kLog, event("task_started"), T - 1000);
              },
              T, true, "working", "运行中…"},
             {file(kState, unread_state({2}), T), T + 1000, false, "working", "有新回复"},
             {nullptr, T + 6001, false, "attention", "已完成", T + 6001},
         }},
        {"four levels below sessions is found, five is not",
         {
             {[&](const TempHome& h) {
                  h.write(".codex/sessions/a/b/c/d/four.jsonl", event("task_started"), T - 1000);
                  h.write(".codex/sessions/a/b/c/d/e/five.jsonl", event("task_complete"), T);
              },
              T, true, "working", "运行中…"},
         }},
    };
    for (const auto& c : cases) run_reader_steps<CodexMemory>(c.name, c.steps, read);
}

TEST(CodexReader, PresenceThroughTheAppProbeOrTheFolder) {
    TempHome home;
    CodexMemory memory;
    const std::map<std::string, std::string> last;
    auto places = home.places();
    EXPECT_FALSE(read_codex_status({places, kNow, 0, true, last}, memory).installed);
    home.write("sysroot/usr/share/applications/chatgpt.desktop", "[Desktop Entry]\n", kNow);
    EXPECT_TRUE(read_codex_status({places, kNow, 0, true, last}, memory).installed);
}

}  // namespace
}  // namespace nimbalo::ai_monitor
