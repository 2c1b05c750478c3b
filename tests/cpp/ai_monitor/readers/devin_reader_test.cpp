#include <gtest/gtest.h>

#include <memory>

#include "ai_monitor/readers/devin.hpp"
#include "ai_monitor/readers/devin_messages.hpp"
#include "ai_monitor/readers/reader_steps.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_monitor {
namespace {

using namespace testing;

const std::string kAcp = "Library/Application Support/Devin/User/acp-messages/";
const std::string kCli = ".local/share/devin/cli/sessions.db";

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A conversation database whose last message has `kind` and `payload`.
std::function<void(const TempHome&)> acp(const std::string& name, const std::string& kind,
                                         const std::string& payload, std::uint64_t mtime,
                                         std::int64_t position = 5) {
    return [=](const TempHome& h) {
        make_db(h, kAcp + name,
                "CREATE TABLE meta(key TEXT, value TEXT); CREATE TABLE messages(position "
                "INTEGER, kind TEXT, payload TEXT);"
                "INSERT INTO meta VALUES('info', '{\"title\":\"Conv title\"}');"
                "INSERT INTO messages VALUES(1, 'user_message', '{}');"
                "INSERT INTO messages VALUES(" +
                    std::to_string(position) + "," + quoted(kind) + "," + quoted(payload) + ");",
                mtime);
    };
}

// The CLI database with one visible conversation at chain node `chain`.
std::function<void(const TempHome&)> cli(std::int64_t chain, const std::string& message,
                                         int pending, std::uint64_t mtime) {
    return [=](const TempHome& h) {
        std::string sql =
            "CREATE TABLE sessions(id TEXT, title TEXT, main_chain_id INTEGER, hidden INTEGER, "
            "last_activity_at INTEGER); CREATE TABLE message_nodes(session_id TEXT, node_id "
            "INTEGER, chat_message TEXT); CREATE TABLE tool_call_state(session_id TEXT, "
            "tool_call_update_json TEXT);"
            "INSERT INTO sessions VALUES('s1', 'CLI task', " +
            std::to_string(chain) +
            ", 0, 9); INSERT INTO sessions VALUES('hidden', 'x', 1, 1, 99);"
            "INSERT INTO message_nodes VALUES('s1', " +
            std::to_string(chain) + ", " + quoted(message) + ");";
        for (int i = 0; i < pending; ++i) sql += "INSERT INTO tool_call_state VALUES('s1', NULL);";
        make_db(h, kCli, sql, mtime);
    };
}

AiStatus read(const ReaderInput& in, DevinMemory& m) {
    return read_devin_status(in, m);
}

TEST(DevinMessages, Classification) {
    using K = DevinOutcome;
    struct Case {
        std::string kind, payload;
        DevinOutcome expected;
    };
    const std::vector<Case> cases = {
        {"plan",
         R"({"content":{"entries":[{"status":"pending","content":"a"},{"status":"in_progress","content":"Write <i>tests</i>"},{"status":"pending"}]}})",
         {K::Working, "执行中 · Write tests"}},
        {"plan", R"({"content":{"entries":[{"status":"pending"}]}})", {K::Working, "运行中 · T"}},
        {"plan", R"({"content":{"entries":[{"status":"completed"}]}})", {K::Other, "T"}},
        {"tool_call",
         R"({"content":{"status":"Waiting_For_Approval","title":"Run rm"}})",
         {K::Waiting, "待确认 · Run rm"}},
        {"tool_call", R"({"content":{"status":"RUNNING"}})", {K::Working, "执行中 · T"}},
        {"tool_call", R"({"status":"completed"})", {K::Other, "T"}},
        {"tool_call", R"({"content":{"status":"task_done"}})", {K::Waiting, "待确认 · T"}},
        // Full case mapping: the Kelvin sign lower-cases to k, so this status holds "ask".
        {"tool_call", R"({"content":{"status":"TAS\u212A_DONE"}})", {K::Waiting, "待确认 · T"}},
        {"agent_message",
         R"({"content":[{"text":"a"},{"content":{"text":"b"}},{"x":1}]})",
         {K::Replied, "ab"}},
        {"agent_message",
         R"({"content":")" + std::string(400, 'w') + R"("})",
         {K::Replied, std::string(43, 'w') + "…"}},
        {"user_message", R"({"content":"hi"})", {K::Working, "运行中 · hi"}},
        {"agent_thought", R"({"content":[]})", {K::Working, "思考中 · T"}},
        {"other_kind", "{}", {}},
        {"plan", "not json", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.payload.substr(0, 60));
        EXPECT_EQ(classify_devin_acp_message(c.kind, c.payload, "T"), c.expected);
    }
    EXPECT_EQ(classify_devin_acp_message("tool_call", "{}", ""),
              (DevinOutcome{K::Working, "执行中…"}));
    EXPECT_EQ(classify_devin_cli_message("junk", "T", 2), (DevinOutcome{K::Working, "执行中 · T"}));
    EXPECT_EQ(classify_devin_cli_message("", "T", 0), DevinOutcome{});
    EXPECT_EQ(classify_devin_cli_message(R"({"role":"assistant","content":"ok","tool_calls":[]})",
                                         "T", 0),
              (DevinOutcome{K::Replied, "ok"}));
    EXPECT_EQ(classify_devin_cli_message(
                  R"({"role":"assistant","content":"ok","toolCalls":[{"id":1}]})", "T", 0),
              (DevinOutcome{K::Working, "运行中 · ok"}));
    // Many short parts stop gathering at the limit; the text never exceeds 44 characters.
    Json parts = Json::array();
    for (int i = 0; i < 500; ++i) parts.push_back({{"text", "abcd "}});
    EXPECT_LE(count_code_points(join_content_parts(parts, 180)), 44u);
}

TEST(DevinReader, Table) {
    const std::uint64_t T = kNow;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a reply written 3 s before start shows as being written, then finished",
         {
             {acp("c1.db", "agent_message", R"({"content":[{"text":"Done"},{"text":" now"}]})",
                  T - 3000),
              T, true, "working", "回复中 · Done now", T - 3000},
             {nullptr, T + 4000, false, "working", "回复中 · Done now"},
             {nullptr, T + 4001, false, "attention", "已完成 · Done now", T + 4001},
             {nullptr, T + 4001 + 35001, false, "idle", ""},
         }},
        {"waiting is not reported at start; the next change reports it; a dismissal hides it",
         {
             {acp("c1.db", "tool_call", R"({"content":{"status":"waiting","title":"Run rm"}})",
                  T - 1000),
              T, true, "idle", ""},
             {acp("c1.db", "tool_call", R"({"content":{"status":"waiting","title":"Run rm"}})",
                  T + 500, 6),
              T + 1000, false, "attention", "待确认 · Run rm", T + 1000},
             {nullptr, T + 2000, false, "idle", "", std::nullopt, T + 1000},
         }},
        {"the newest conversation database is the candidate",
         {
             {[](const TempHome& h) {
                  acp("old.db", "tool_call", R"({"content":{"status":"running"}})", kNow - 500)(h);
                  acp("new.db", "user_message", R"({"content":"fresh"})", kNow - 100)(h);
                  h.write(kAcp + "notes.txt", "x", kNow);
              },
              T, true, "working", "运行中 · fresh", T - 100},
         }},
        {"a reply in a known CLI conversation finishes even when nothing was working",
         {
             {cli(1, R"({"role":"assistant","content":"first"})", 0, T - 200000), T, true, "idle",
              ""},
             {cli(2, R"({"role":"assistant","content":"All set"})", 0, T - 100000), T + 1000, false,
              "attention", "已完成 · All set"},
         }},
        {"pending CLI tool calls are work; 90 s without change ends it without a finish",
         {
             {cli(1, "", 2, T - 1000), T, true, "working", "执行中 · CLI task", T - 1000},
             {nullptr, T - 1000 + 90000, false, "working", "执行中 · CLI task"},
             {nullptr, T - 1000 + 90001, false, "idle", ""},
         }},
    };
    for (const auto& c : cases) run_steps<DevinMemory>(c.name, c.steps, read);
}

// The database is busy at the one moment it changes: the confirmation it holds must still be
// shown once it can be read, although its file does not change again; not at the next scans,
// which would each pay for the failing reading, but once its wait is over.
TEST(DevinReader, AFailedReadIsRetried) {
    TempHome home;
    DevinMemory memory;
    const std::map<std::string, std::string> last;
    const Places places = home.places();
    acp("c1.db", "agent_message", R"({"content":"old"})", kNow - 600000)(home);
    EXPECT_EQ(read_devin_status({places, kNow, 0, true, last}, memory).state, "idle");

    acp("c1.db", "tool_call", R"({"content":{"status":"waiting","title":"Deploy"}})", kNow,
        9)(home);
    sqlite3* lock = nullptr;
    ASSERT_EQ(sqlite3_open((home / (kAcp + "c1.db")).c_str(), &lock), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(read_devin_status({places, kNow + 1000, 0, false, last}, memory).state, "idle");
    sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(lock);
    home.set_mtime(kAcp + "c1.db", kNow);

    EXPECT_EQ(read_devin_status({places, kNow + 2000, 0, false, last}, memory).state, "idle");
    AiStatus s = read_devin_status({places, kNow + 31000, 0, false, last}, memory);
    EXPECT_EQ(s.state, "attention");
    EXPECT_EQ(s.detail, "待确认 · Deploy");
}

}  // namespace
}  // namespace nimbalo::ai_monitor
