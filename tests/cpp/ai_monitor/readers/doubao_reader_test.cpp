#include <gtest/gtest.h>

#include "ai_monitor/readers/doubao.hpp"
#include "ai_monitor/readers/reader_steps.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

// The application's folder where this system keeps it.
const std::string kData = ".config/Doubao/";
const std::string kFront = kData + "sdk_storage/log/saman_frontend_2025.log";
const std::string kAgent = kData + "sdk_storage/log/agent_infra/agent_infra_2025.log";
const std::string kChat = kData + "sdk_storage/acct1/im.db";

std::string badge(int total, int interaction) {
    return R"(info {"event":"app_icon_badge_total_changed","total":)" + std::to_string(total) +
           R"(,"interaction_count":)" + std::to_string(interaction) + "}\n";
}
std::function<void(const TempHome&)> front(std::string text, std::uint64_t mtime) {
    return [=](const TempHome& h) { h.write(kFront, text, mtime); };
}
std::function<void(const TempHome&)> more(std::string rel, std::string text, std::uint64_t mtime) {
    return [=](const TempHome& h) {
        if (!std::filesystem::exists(h / rel)) h.write(rel, "", mtime);
        h.append(rel, text, mtime);
    };
}

std::function<void(const TempHome&)> all_of_changes(std::function<void(const TempHome&)> a,
                                                    std::function<void(const TempHome&)> b) {
    return [=](const TempHome& h) {
        a(h);
        b(h);
    };
}

AiStatus read(const ReaderInput& in, DoubaoMemory& m) {
    return read_doubao_status(kDoubao, in, m);
}

TEST(DoubaoMarkers, FrontendLines) {
    struct Case {
        std::string tail;
        DoubaoFrontendMarkers expected;
    };
    const std::vector<Case> cases = {
        {badge(3, 1), {true, 3, 1, false}},
        {R"(x {\"event\":\"app_icon_badge_total_changed\",\"total\":7})", {true, 7, 0, false}},
        {R"("app_icon_badge_total_changed" "doubao_unread_total":4)", {true, 4, 0, false}},
        {R"("app_icon_badge_total_changed" "total": 4)", {true, 0, 0, false}},
        {R"("app_icon_badge_total_changed" "total":99999999999999999999999)", {true, 0, 0, false}},
        {badge(1, 0) + badge(5, 2), {true, 5, 2, false}},
        {R"("gui_coding_status_toast_visibility_changed","task_id":"")", {false, 0, 0, false}},
        {R"("gui_coding_status_toast_visibility_changed","task_id":"t1")", {false, 0, 0, true}},
        {R"("gui_coding_status_toast_visibility_changed","task_id":"t1")"
         "\n"
         R"("gui_coding_status_toast_visibility_changed")",
         {false, 0, 0, false}},
        {"app_icon_badge_total_changed total:3", {false, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        auto m = doubao_frontend_markers(c.tail);
        EXPECT_EQ(m.badge_seen, c.expected.badge_seen);
        EXPECT_EQ(m.unread_total, c.expected.unread_total);
        EXPECT_EQ(m.interaction_count, c.expected.interaction_count);
        EXPECT_EQ(m.running_task, c.expected.running_task);
    }
    EXPECT_TRUE(
        doubao_agent_active("agent_infra invoke, method=tools:run_shell, id=3\n"
                            "agent_infra invoke, method= local_runtime:is_supported , id=4\n"));
    EXPECT_FALSE(
        doubao_agent_active("agent_infra invoke, method=local_runtime:env:query_prepare\n"
                            "agent_infra invoke, method=,\n"));
    // A long escaped line is read in one pass.
    EXPECT_FALSE(doubao_frontend_markers(std::string(24576, '\\')).badge_seen);
}

TEST(DoubaoReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"the badge at start is remembered; a higher total is a new reply, more interactions "
         "wait for the user",
         {
             {front(badge(3, 0), T - 9000), T, true, "idle", ""},
             {more(kFront, badge(4, 0), T + 500), T + 1000, false, "attention", "有新回复",
              T + 1000},
             {more(kFront, badge(4, 1), T + 1500), T + 2000, false, "attention", "等待交互确认"},
             {nullptr, T + 2000 + 90000, false, "attention", "等待交互确认"},
             {nullptr, T + 2000 + 90001, false, "idle", ""},
         }},
        {"a badge back to zero clears the hold",
         {
             {front(badge(1, 0), T - 9000), T, true, "idle", ""},
             {more(kFront, badge(2, 0), T + 500), T + 1000, false, "attention", "有新回复"},
             {more(kFront, badge(0, 0), T + 1500), T + 2000, false, "idle", ""},
         }},
        {"chat data written for a while is a reply being written, then a new reply",
         {
             {[](const TempHome& h) { h.write(kChat, "x", kNow - 9000); }, T, true, "idle", ""},
             {more(kChat, "y", T + 2000), T + 2000, false, "working", "回复中…", T + 2000},
             {more(kChat, "y", T + 4000), T + 4000, false, "working", "回复中…", T + 4000},
             {nullptr, T + 11000, false, "working", "回复中…"},
             {nullptr, T + 11001, false, "attention", "有新回复", T + 11001},
         }},
        {"a task toast and an agent call in one scan: the agent's text",
         {
             {[](const TempHome& h) {
                  h.write(kFront, "", kNow - 9000);
                  h.write(kAgent, "", kNow - 9000);
              },
              T, true, "idle", ""},
             {all_of_changes(
                  more(kFront, R"("gui_coding_status_toast_visibility_changed","task_id":"t9")",
                       T + 100),
                  more(kAgent,
                       "agent_infra invoke, method=tools:edit, id=1\n"
                       "agent_infra invoke, method=local_runtime:is_supported, id=2\n",
                       T + 100)),
              T + 1000, false, "working", "Agent 执行中…"},
         }},
    };
    for (const auto& c : cases) run_steps<DoubaoMemory>(c.name, c.steps, read);
}

TEST(DoubaoReader, TheTwoApplicationsKeepTheirOwnMemory) {
    TempHome home;
    DoubaoMemory first, second;
    const std::map<std::string, std::string> last;
    home.write(kFront, badge(1, 0), kNow - 9000);
    home.write(".config/DoubaoWork/sdk_storage/log/saman_frontend_1.log", badge(1, 0), kNow - 9000);
    read_doubao_status(kDoubao, {home.places(), kNow, 0, true, last}, first);
    read_doubao_status(kDoubaoWork, {home.places(), kNow, 0, true, last}, second);
    home.append(kFront, badge(2, 0), kNow + 10);
    auto a = read_doubao_status(kDoubao, {home.places(), kNow + 100, 0, false, last}, first);
    auto b = read_doubao_status(kDoubaoWork, {home.places(), kNow + 100, 0, false, last}, second);
    EXPECT_EQ(a.id, "doubao");
    EXPECT_EQ(a.detail, "有新回复");
    EXPECT_TRUE(a.installed);
    EXPECT_EQ(b.id, "doubao_work");
    EXPECT_EQ(b.name, "豆包工作");
    EXPECT_EQ(b.state, "idle");
}

}  // namespace
}  // namespace nimbalo::ai_monitor
