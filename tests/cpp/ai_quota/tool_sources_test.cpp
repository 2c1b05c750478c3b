// The discovery sources of the editors and agents other than the quota file and Codex, and the
// helpers they share, each against a small home folder of the tool's files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

#include "ai_quota/discovery/sources.hpp"
#include "ai_quota/source_helpers.hpp"
#include "discovery_fixture.hpp"
#include "token_stats/usage.hpp"

namespace nimbalo::ai_quota {
namespace {

using testing::make_db;
using testing::rfc3339;
using testing::set_mtime_ms;

constexpr std::uint64_t kNow = 1'800'000'000'000;
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kDay = 24 * kHour;

const char* const kItemTable =
    "CREATE TABLE ItemTable(key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)";
const char* const kItemInsert = "INSERT INTO ItemTable(key, value) VALUES (?1, ?2)";

TEST(QuotaSourceHelpers, PlanNamesAndLabelKeys) {
    const std::pair<const char*, const char*> plans[] = {
        {"  ENTERPRISE ", "Enterprise"}, {"", ""},          {"pro", "Pro"}, {"ultra", "Ultra"},
        {"PRO_PLUS", "Pro_plus"},        {"ßeta", "SSeta"}, {"\xff", ""}};
    for (auto [in, out] : plans) EXPECT_EQ(plan_display_name(in), out) << in;
    const std::pair<const char*, const char*> keys[] = {
        {"  Alice  · Pro", "alice"}, {"Bob", "bob"}, {"x·y·z", "x"}, {"· tail", ""}};
    for (auto [in, out] : keys) EXPECT_EQ(account_label_key(in), out) << in;
}

TEST(QuotaSourceHelpers, FilesAndFolders) {
    testing::DiscoveryHome home;
    home.mkdir("Library/Application Support/Doubao");
    EXPECT_EQ(first_app_data_file(home.path(), "Doubao"),
              home.path() / "Library/Application Support/Doubao");
    home.mkdir(".config/Doubao");  // the configuration folder comes first
    EXPECT_EQ(first_app_data_file(home.path(), "Doubao"), home.path() / ".config/Doubao");
    EXPECT_FALSE(first_app_data_file(home.path(), "Missing"));

    auto a = home.write("logs/a.jsonl", "");
    set_mtime_ms(a, kNow);
    home.write("logs/b.JSONL", "");
    home.write("logs/sub/c.jsonl", "");
    home.write("logs/sub/deeper/d.jsonl", "");
    RecentFiles files;
    walk_recent_files(home.path() / "logs", 0, files);
    EXPECT_TRUE(files.empty());
    walk_recent_files(home.path() / "logs", 2, files);
    std::set<std::string> names;
    for (const auto& [mtime, path] : files) names.insert(path.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.jsonl", "c.jsonl"}));
    for (const auto& [mtime, path] : files) {
        if (path == a) {
            EXPECT_EQ(mtime, kNow);
        }
    }

    EXPECT_FALSE(open_source_db_readonly(home.path() / "logs"));
    EXPECT_FALSE(open_source_db_readonly(home.path() / "none.db"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "none.db"));
    EXPECT_FALSE(open_source_db_readonly(std::string("a\0b", 3)));
}

TEST(QuotaSourceHelpers, NarrowRecordsKeepOnlyTheirFields) {
    testing::DiscoveryHome home;
    auto kiro = home.write(
        "k.json",
        R"({"accessToken":"SENTINEL-KIRO-TOKEN-e81b","refreshToken":"SENTINEL-REFRESH-91c2",
        "clientSecret":{"nested":["SENTINEL-CLIENT-SECRET-2c4d"]},"auth_method":"social","provider":"Github","region":"us-east-1"})");
    auto meta = read_kiro_auth_meta(kiro);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->auth_method, "social");
    EXPECT_EQ(meta->provider, "Github");
    EXPECT_EQ(meta->region, "us-east-1");
    const std::pair<const char*, const char*> broken[] = {
        {"repeated key", R"({"region":"a","region":"b"})"},
        {"wrong type", R"({"provider":5})"},
        {"text after the object", R"({"provider":"x"} {})"},
    };
    for (auto [name, text] : broken)
        EXPECT_FALSE(read_kiro_auth_meta(home.write("b.json", text))) << name;

    auto wb = home.write(
        "wb.json",
        R"([{"accountId":"a","ts":5,"token":"SENTINEL-ACCESS-7f3a"},["b","B",1,2,3,"v"]])");
    auto snaps = read_workbuddy_snaps(wb);
    ASSERT_TRUE(snaps);
    ASSERT_EQ(snaps->size(), 2u);
    EXPECT_EQ((*snaps)[1].account_name, "B");
    EXPECT_EQ((*snaps)[1].ts, 3u);
    EXPECT_FALSE(read_workbuddy_snaps(home.write("wb2.json", R"([{"ts":1.5}])")));
    EXPECT_FALSE(read_workbuddy_snaps(home.write("wb3.json", R"([{"total":"9"}])")));

    auto g = read_google_accounts(home.write("g.json", R"({"active":null,"old":["x"]})"));
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->active);
    EXPECT_EQ(g->old, std::vector<std::string>{"x"});
    EXPECT_FALSE(read_google_accounts(home.write("g2.json", R"({"old":[1]})")));
}

TEST(AntigravityDiscovery, AccountsSessionsAndWindowTokens) {
    testing::DiscoveryHome home;
    home.write(
        "Library/Application Support/Antigravity/app_storage.json",
        R"({"agy.onboarding.lastLoginUsername":"  me@g.com ","secret":"SENTINEL-ACCESS-7f3a"})");
    home.write(".gemini/google_accounts.json",
               R"({"active":"other@g.com","old":["p@g.com"," ","me@g.com","p@g.com","q@g.com"]})");
    home.write(".gemini/antigravity/antigravity_state.pbtxt",
               "uids: 1\n  uids: 2\nx uids: 3\nuids:4\n");
    auto line = [](std::uint64_t ts, int in, int cache, int out) {
        return Json{{"type", "PLANNER_RESPONSE"},
                    {"created_at", rfc3339(ts)},
                    {"input_tokens", in},
                    {"cache_read_tokens", cache},
                    {"output_tokens", out}}
                   .dump() +
               "\n";
    };
    auto fresh = home.write(".gemini/antigravity/brain/s1/.system_generated/logs/transcript.jsonl",
                            line(kNow - 2 * kHour, 10, 5, 3) + line(kNow - 6 * kHour, 1000, 0, 0) +
                                line(kNow - kHour, 1, 1, 1) +
                                R"({"type":"OTHER","input_tokens":50})"
                                "\n");
    set_mtime_ms(fresh, kNow - 60'000);
    auto old = home.write(".gemini/antigravity/brain/s2/.system_generated/logs/transcript.jsonl",
                          line(kNow - kHour, 500, 0, 0));
    set_mtime_ms(old, kNow - 6 * kHour);  // not opened: changed before the window

    SourceLists lists = discover_antigravity(home.path(), kNow);
    ASSERT_EQ(lists.first.size(), 1u);
    const QuotaItem& local = lists.first[0];
    EXPECT_EQ(local.account_label, "me@g.com");
    EXPECT_EQ(local.used_window_tokens, 21u);
    EXPECT_EQ(local.reset_at_ms, kNow - 2 * kHour + 5 * kHour);
    EXPECT_EQ(local.window_label, "5h 滚动窗");
    EXPECT_EQ(local.extra_accounts_count, 2u);  // three uids lines, two other accounts
    std::vector<std::string> others;
    for (const auto& o : lists.second) others.push_back(o.id);
    EXPECT_EQ(others, (std::vector<std::string>{"antigravity::p@g.com", "antigravity::q@g.com"}));
}

TEST(AntigravityDiscovery, BareFolderIsOfferedAsALocalSession) {
    testing::DiscoveryHome home;
    EXPECT_TRUE(discover_antigravity(home.path(), kNow).first.empty());
    home.mkdir(".gemini/antigravity");
    SourceLists lists = discover_antigravity(home.path(), kNow);
    EXPECT_TRUE(lists.first.empty());
    ASSERT_EQ(lists.second.size(), 1u);
    EXPECT_EQ(lists.second[0].account_id, "local");
    EXPECT_EQ(lists.second[0].account_label, "Antigravity 本地会话");
    EXPECT_EQ(lists.second[0].window_label, "纯本地观测");
}

class ClaudeCodeDiscovery : public ::testing::Test {
  protected:
    void SetUp() override { token_stats::clear_usage_cache(); }
    testing::DiscoveryHome home;
    std::filesystem::path log(const std::string& name, const std::vector<Json>& lines,
                              std::uint64_t mtime) {
        std::string text;
        for (const auto& l : lines) text += l.dump() + "\n";
        auto p = home.write(".claude/projects/proj/" + name, text);
        set_mtime_ms(p, mtime);
        return p;
    }
    static Json assistant(std::uint64_t ts, const char* request, int tokens) {
        return {{"type", "assistant"},
                {"timestamp", rfc3339(ts)},
                {"requestId", request},
                {"message",
                 {{"id", request}, {"usage", {{"input_tokens", tokens}, {"output_tokens", 0}}}}}};
    }
};

TEST_F(ClaudeCodeDiscovery, AccountPlanTokensAndCost) {
    home.write(".claude.json",
               R"({"userID":"0123456789abcdef","oauthAccount":{"emailAddress":"c@x.io",
        "subscriptionType":"max","accessToken":"SENTINEL-CLAUDE-OAUTH-3d8f"},"primaryApiKey":"SENTINEL-CLIENT-SECRET-2c4d"})");
    const std::uint64_t since = kNow - 10 * kHour;
    // One request logged on two lines (as each content block is) counts once.
    log("a.jsonl",
        {assistant(kNow - kHour, "r1", 100),
         assistant(kNow - kHour, "r1", 100),
         assistant(kNow - 2 * kHour, "r2", 50),
         assistant(kNow - 7 * kHour, "r0", 999),
         {{"type", "cost-state"}, {"startTime", since + 1}, {"totalCostUSD", 0.25}},
         {{"type", "cost-state"}, {"startTime", since + 1}, {"totalCostUSD", 0.75}},
         {{"entrypoint", "cli"}}},
        kNow - 60'000);
    log("huge.jsonl",
        {{{"type", "cost-state"}, {"startTime", since + 1}, {"totalCostUSD", 1.7e308}}},
        kNow - 120'000);
    log("huge2.jsonl",
        {{{"type", "cost-state"}, {"startTime", since + 1}, {"totalCostUSD", 1.7e308}}},
        kNow - 180'000);
    SourceLists lists = discover_claude_code(home.path(), since, kNow);
    ASSERT_EQ(lists.first.size(), 1u);
    const QuotaItem& it = lists.first[0];
    EXPECT_EQ(it.account_label, "c@x.io");
    EXPECT_EQ(it.account_id, "0123456789ab");
    EXPECT_EQ(it.plan, "Max");
    EXPECT_TRUE(it.is_active);
    EXPECT_EQ(it.used_window_tokens, 150u);
    EXPECT_EQ(it.reset_at_ms, kNow - 2 * kHour + 5 * kHour);
    EXPECT_TRUE(std::isfinite(it.used_today_usd));
    EXPECT_GE(it.used_today_usd, 1.7e308);  // one huge cost counts, the second would overflow
    EXPECT_EQ(it.last_seen_ms, kNow);
}

TEST_F(ClaudeCodeDiscovery, LabelsAndPlansWithoutAnAccount) {
    home.write(".claude.json", R"({"userID":"0123456789abcdef"})");
    auto file = log("a.jsonl",
                    {{{"entrypoint", "sdk-3p"}},
                     {{"type", "assistant"},
                      {"timestamp", "garbage"},
                      {"message", {{"usage", {{"input_tokens", 5}}}}}}},
                    kNow - 60'000);
    SourceLists lists = discover_claude_code(home.path(), kNow - kHour, kNow);
    ASSERT_EQ(lists.first.size(), 1u);
    const QuotaItem& it = lists.first[0];
    EXPECT_TRUE(it.is_active);
    EXPECT_EQ(it.account_label, "本机实例 01234567");
    EXPECT_EQ(it.plan, "3P / 第三方通道");
    EXPECT_EQ(it.used_window_tokens, 0u);
    EXPECT_EQ(it.window_label, "纯本地观测");

    set_mtime_ms(file, kNow - 15 * kDay);
    lists = discover_claude_code(home.path(), kNow - kHour, kNow);
    ASSERT_EQ(lists.second.size(), 1u) << "no log in 14 days: offered only";
    EXPECT_FALSE(lists.second[0].is_active);
    EXPECT_TRUE(lists.first.empty());
}

TEST(EditorDiscovery, CursorAccount) {
    const std::vector<std::tuple<const char*, std::vector<std::vector<std::string>>, std::string>>
        rows = {
            {"pro member",
             {{"cursorAuth/cachedEmail", "me@c.io"},
              {"cursorAuth/stripeMembershipType", "pro"},
              {"cursorAuth/accessToken", "SENTINEL-ACCESS-7f3a"}},
             "Pro"},
            {"no membership", {{"cursorAuth/cachedEmail", "me@c.io"}}, "本地已安装"},
            {"blank e-mail", {{"cursorAuth/cachedEmail", "   "}}, ""},
        };
    for (const auto& [name, values, plan] : rows) {
        SCOPED_TRACE(name);
        testing::DiscoveryHome home;
        make_db(home.path() / ".config/Cursor/User/globalStorage/state.vscdb", kItemTable,
                kItemInsert, values);
        auto items = discover_cursor(home.path(), kNow);
        if (plan.empty()) {
            EXPECT_TRUE(items.empty());
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].plan, plan);
            EXPECT_EQ(items[0].account_label, "me@c.io");
        }
    }
}

TEST(EditorDiscovery, CopilotAccountsFromAWalDatabase) {
    testing::DiscoveryHome home;
    const auto db = home.path() / "Library/Application Support/Code/User/globalStorage/state.vscdb";
    make_db(db, kItemTable, kItemInsert,
            {{"github-alice-usages", R"([{"extensionId":"GitHub.COPILOT-chat"}])"},
             {"github- bob -usages", "copilot"},
             {"github-carol-usages", "other extension"},
             {"GitHub-dave-usages", "copilot"},
             {"github--usages", "copilot"},
             {"github-secret", "SENTINEL-COPILOT-VALUE-6b71"}},
            true);
    auto items = discover_copilot(home.path(), kNow);
    std::vector<std::string> labels;
    for (const auto& it : items) labels.push_back(it.account_label);
    EXPECT_EQ(labels, (std::vector<std::string>{"@alice", "@bob"}));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].is_active);
    EXPECT_FALSE(items[1].is_active);
    EXPECT_EQ(items[1].id, "copilot::bob");
    // Read without leaving anything beside the editor's database.
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(db.string() + "-shm"));
}

// Another program holds this database with an exclusive lock while it lives: readers wait out
// their busy timeout and fail.
class DatabaseLock {
  public:
    explicit DatabaseLock(const std::filesystem::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~DatabaseLock() { sqlite3_close(db_); }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

  private:
    sqlite3* db_ = nullptr;
};

// A locked database costs its busy timeout once, not at every refresh: while its stamp stays it
// is not opened again until the backoff (30 s, then twice as long each time) has passed; a
// changed stamp is read at once; meanwhile the last reading that worked stands.
TEST(EditorDiscovery, LockedDatabasesAreTriedAgainByStampAndBackoff) {
    struct Source {
        const char* what;
        std::function<std::filesystem::path(const testing::DiscoveryHome&)> make;
        std::function<std::size_t(const testing::DiscoveryHome&, std::uint64_t now)> found;
    };
    const std::vector<Source> sources = {
        {"Cursor",
         [](const testing::DiscoveryHome& h) {
             auto db = h.path() / ".config/Cursor/User/globalStorage/state.vscdb";
             make_db(db, kItemTable, kItemInsert, {{"cursorAuth/cachedEmail", "a@x.io"}});
             return db;
         },
         [](const testing::DiscoveryHome& h, std::uint64_t now) {
             return discover_cursor(h.path(), now).size();
         }},
        {"GitHub Copilot",
         [](const testing::DiscoveryHome& h) {
             auto db = h.path() / ".config/Code/User/globalStorage/state.vscdb";
             make_db(db, kItemTable, kItemInsert, {{"github-me-usages", "copilot"}});
             return db;
         },
         [](const testing::DiscoveryHome& h, std::uint64_t now) {
             return discover_copilot(h.path(), now).size();
         }},
        {"Codex history",
         [](const testing::DiscoveryHome& h) {
             auto db = h.path() / ".codex/.codex-global-state.sqlite";
             make_db(db, "CREATE TABLE settings(key TEXT, value)",
                     "INSERT INTO settings(key, value) VALUES (?1, ?2)",
                     {{"chatgpt-work-models-v1/u/acc-1", R"({"fetchedAt":900})"}});
             return db;
         },
         [](const testing::DiscoveryHome& h, std::uint64_t now) {
             return read_codex_quota(h.path(), now).first.size();
         }},
    };
    // Each step: whether the database is locked, whether its stamp moves on first, the time
    // after the first call, and whether the source finds its account.
    struct Step {
        bool locked, touch;
        std::uint64_t after_ms;
        bool found;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"retried once the backoff has passed",
         {{true, false, 0, false}, {false, false, 29'999, false}, {false, false, 30'000, true}}},
        {"retried at once when its stamp changes",
         {{true, false, 0, false}, {false, true, 1, true}}},
        {"the wait doubles while it keeps failing",
         {{true, false, 0, false},
          {true, false, 30'000, false},
          {false, false, 89'999, false},
          {false, false, 90'000, true}}},
        {"a changed but locked database leaves the last reading standing",
         {{false, false, 0, true}, {true, true, 1, true}, {false, false, 2, true}}},
    };
    for (const Source& source : sources) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(source.what) + ": " + c.what);
            testing::DiscoveryHome home;
            const auto db = source.make(home);
            std::uint64_t stamp_ms = kNow - kHour;
            set_mtime_ms(db, stamp_ms);
            for (const Step& step : c.steps) {
                SCOPED_TRACE(step.after_ms);
                std::optional<DatabaseLock> lock;
                if (step.locked) lock.emplace(db);
                if (step.touch) set_mtime_ms(db, stamp_ms += 1000);
                EXPECT_EQ(source.found(home, kNow + step.after_ms) > 0, step.found);
            }
        }
    }
}

TEST(EditorDiscovery, WorkBuddySnapshots) {
    testing::DiscoveryHome home;
    home.write(".wb-switch/credit_usage_snapshots.json", R"([
        {"accountId":" 0123456789 ","remaining":150,"total":100,"ts":0,"variant":"pro"},
        {"accountId":"b","accountName":"Bee","remaining":-5,"total":10,"ts":77},
        {"accountId":"c","remaining":1,"total":0},
        {"accountId":"  ","remaining":1,"total":5},
        {"accountId":"d","remaining":1e308,"total":1e-300}])");
    auto items = discover_workbuddy(home.path(), kNow);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].account_label, " 0123456");
    EXPECT_EQ(items[0].remaining_pct, 100);
    EXPECT_EQ(items[0].plan, "积分快照 (PRO)");
    EXPECT_EQ(items[0].usage_detail, "余 150 / 100 积分");
    EXPECT_EQ(items[0].last_seen_ms, kNow);
    EXPECT_TRUE(items[0].is_active);
    EXPECT_EQ(items[1].remaining_pct, 0);
    EXPECT_EQ(items[1].plan, "积分快照");
    EXPECT_EQ(items[1].last_seen_ms, 77u);
    EXPECT_FALSE(items[1].is_active);
    EXPECT_EQ(items[2].remaining_pct, 100) << "a quotient beyond the finite numbers is still 100";
    home.write(".wb-switch/credit_usage_snapshots.json", R"({"accountId":"a","total":1})");
    EXPECT_TRUE(discover_workbuddy(home.path(), kNow).empty());
}

TEST(EditorDiscovery, TraeInstallations) {
    testing::DiscoveryHome home;
    home.write(
        ".config/Trae CN/User/globalStorage/storage.json",
        R"({"iCubeAuthInfo://icube-dc:":"x","iCubeAuthInfo://icube-dc:zz12345678":"SENTINEL-TRAE-CRED-0a9e",
                   "iCubeAuthInfo://icube-dc:ab12345678":"SENTINEL-TRAE-CRED-0a9e",
                   "iCubeServerData://icube.cloudide":"{\"entitlementInfo\":{\"identityStr\":\" Pro \"}}"})");
    home.write("Library/Application Support/Trae/User/globalStorage/storage.json",
               R"({"other":1})");
    auto items = discover_trae(home.path(), kNow);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "trae-cn");
    EXPECT_EQ(items[0].account_label, "ID ab123456");
    EXPECT_EQ(items[0].plan, "Pro");
    EXPECT_EQ(items[1].id, "trae");
    EXPECT_EQ(items[1].account_label, "Trae 本地登录");
    EXPECT_EQ(items[1].plan, "已登录");
    EXPECT_EQ(items[1].provider, "trae");
}

TEST(EditorDiscovery, KiroSignInAndIdentities) {
    const std::vector<std::tuple<const char*, std::string, std::string, std::string>> rows = {
        {"method without provider",
         R"({"auth_method":"social","accessToken":"SENTINEL-KIRO-TOKEN-e81b"})", "Kiro 本地",
         "已安装"},
        {"provider and method",
         R"({"provider":"Github","authMethod":"social","region":"eu-west-1"})", "Github · social",
         "AWS eu-west-1"},
        {"malformed", R"({"provider":"Github")", "Kiro 本地", "已安装"},
    };
    for (const auto& [name, file, label, plan] : rows) {
        SCOPED_TRACE(name);
        testing::DiscoveryHome home;
        home.write(".aws/sso/cache/kiro-auth-token.json", file);
        home.mkdir(".kiro/identities/a");
        home.mkdir(".kiro/identities/b");
        home.mkdir(".kiro/identities/c");
        home.write(".kiro/identities/file", "");
        auto items = discover_kiro(home.path(), kNow);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].account_label, label);
        EXPECT_EQ(items[0].plan, plan);
        EXPECT_EQ(items[0].extra_accounts_count, 2u);
    }
    testing::DiscoveryHome none;
    EXPECT_TRUE(discover_kiro(none.path(), kNow).empty());
}

TEST(EditorDiscovery, DoubaoEitherFolder) {
    testing::DiscoveryHome home;
    EXPECT_TRUE(discover_doubao(home.path(), kNow).empty());
    home.mkdir("Library/Application Support/DoubaoWork");
    auto items = discover_doubao(home.path(), kNow);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, "doubao");
}

}  // namespace
}  // namespace nimbalo::ai_quota
