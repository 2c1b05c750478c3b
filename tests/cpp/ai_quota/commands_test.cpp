#include "ai_quota/commands.hpp"

#include <gtest/gtest.h>

#include "ai_quota/editing.hpp"
#include "ai_quota/quota_fixture.hpp"
#include "support/running_app.hpp"

namespace nimbalo::ai_quota::testing {
namespace {

using nimbalo::testing::ScopedEnv;
using shell::Json;

constexpr std::uint64_t kNow = 1'750'000'000'000;

class QuotaCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        register_ai_quota_commands(running_.app());
        running_.start();
    }
    shell::Reply invoke(const std::string& name, Json args) {
        return running_.invoke(name, std::move(args)).reply;
    }
    nimbalo::testing::RunningApp running_;
};

std::string invalid(const std::string& key, const std::string& cmd, const std::string& why) {
    return "invalid args `" + key + "` for command `" + cmd + "`: " + why;
}

TEST_F(QuotaCommands, ArgumentFailuresComeFirstAndLeaveTheStoreAlone) {
    QuotaHome h;
    ScopedEnv home("HOME", h.home().c_str());
    const std::string missing_since = "missing required key sinceMs";
    struct Case {
        std::string command;
        Json args;
        std::string error;  // exact, or a prefix when it ends with ": "
    };
    const std::vector<Case> cases = {
        {"get_ai_quotas", Json::object(),
         invalid("sinceMs", "get_ai_quotas", "command get_ai_quotas " + missing_since)},
        {"get_ai_quotas",
         {{"sinceMs", 1.5}},
         invalid("sinceMs", "get_ai_quotas",
                 "invalid type: floating point `1.5`, expected an unsigned integer")},
        {"get_ai_quotas",
         {{"sinceMs", -1}},
         invalid("sinceMs", "get_ai_quotas",
                 "invalid type: integer `-1`, expected an unsigned integer")},
        {"get_ai_quotas",
         {{"sinceMs", "0"}},
         invalid("sinceMs", "get_ai_quotas",
                 "invalid type: string \"0\", expected an unsigned integer")},
        {"delete_ai_quota_item",
         {{"sinceMs", 0}},
         invalid("id", "delete_ai_quota_item",
                 "command delete_ai_quota_item missing required key id")},
        {"delete_ai_quota_item",
         {{"id", 5}, {"sinceMs", 0}},
         invalid("id", "delete_ai_quota_item", "invalid type: integer `5`, expected a string")},
        {"delete_ai_quota_item",
         {{"id", "a"}, {"sinceMs", 2.5}},
         invalid("sinceMs", "delete_ai_quota_item", "")},
        {"use_ai_reset_card",
         {{"id", "a"}},
         invalid("sinceMs", "use_ai_reset_card", "command use_ai_reset_card " + missing_since)},
        {"use_ai_reset_card",
         {{"id", nullptr}, {"sinceMs", 0}},
         invalid("id", "use_ai_reset_card", "invalid type: null, expected a string")},
        {"save_ai_quota_item",
         {{"sinceMs", 0}},
         invalid("item", "save_ai_quota_item",
                 "command save_ai_quota_item missing required key item")},
        {"save_ai_quota_item",
         {{"item", nullptr}},
         invalid("item", "save_ai_quota_item", "item: invalid type: null, expected an object")},
        {"save_ai_quota_item",
         {{"item", "x"}, {"sinceMs", 0}},
         invalid("item", "save_ai_quota_item", "item: invalid type: a string, expected an object")},
        {"save_ai_quota_item",
         {{"item", {{"reset_card", {{"count", 1.5}}}}}, {"sinceMs", -1}},
         invalid("item", "save_ai_quota_item",
                 "item.reset_card.count: invalid type: number 1.5, expected an unsigned integer "
                 "up to 4294967295")},
        {"save_ai_quota_item",
         {{"item", {{"extra_accounts_count", 4294967296}}}},
         invalid("item", "save_ai_quota_item", "item.extra_accounts_count: ")},
        {"save_ai_quota_item",
         {{"item", {{"secondary_window", {1, 2, 3, 4, 5}}}}},
         invalid("item", "save_ai_quota_item",
                 "item.secondary_window: invalid length 5, expected at most 4 elements")},
        {"save_ai_quota_item",
         {{"item", {{"note", nullptr}}}},
         invalid("item", "save_ai_quota_item", "item.note: invalid type: null, expected a string")},
        {"save_ai_quota_item",
         {{"item", {{"id", "a"}}}, {"sinceMs", "x"}},
         invalid("sinceMs", "save_ai_quota_item", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto reply = invoke(c.command, c.args);
        ASSERT_FALSE(reply.has_value()) << reply->dump();
        std::string got = reply.error().get<std::string>();
        if (c.error.ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.error)) << got;
        else
            EXPECT_EQ(got, c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(h.store_path().parent_path()));
}

TEST_F(QuotaCommands, WithoutAHomeTheBoardIsEmptyAndEditsFail) {
    ScopedEnv home("HOME", nullptr), profile("USERPROFILE", nullptr);
    auto board = invoke("get_ai_quotas", {{"sinceMs", 0}});
    ASSERT_TRUE(board.has_value()) << board.error();
    EXPECT_EQ(*board, Json::parse(R"({"now_ms":0,"items":[],"discovered_extras":[],
        "recommendation":{"primary_id":"","primary_name":"","urgency":"","headline":"","reason":"",
                          "secondary_tip":""},
        "widget":{"auto_open":false,"always_on_top":true,"compact":false,"theme":"auto",
                  "opacity":92,"x":null,"y":null}})"));
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"save_ai_quota_item", {{"item", Json::object()}, {"sinceMs", 0}}},
             {"delete_ai_quota_item", {{"id", "a"}, {"sinceMs", 0}}},
             {"use_ai_reset_card", {{"id", "a"}, {"sinceMs", 0}}}}) {
        auto r = invoke(command, args);
        ASSERT_FALSE(r.has_value()) << command;
        EXPECT_EQ(r.error(), Json("无法定位用户主目录")) << command;
    }
}

TEST_F(QuotaCommands, RepliesTheRefreshedBoard) {
    QuotaHome h;
    ScopedEnv home("HOME", h.home().c_str());
    Json sent = {{"id", "Claude::Work"},
                 {"name", "Claude"},
                 {"remaining_pct", 100},
                 {"quota_known", true},
                 {"reset_card", {{"enabled", true}, {"count", 1}, {"cooldown_hours", 2}}}};
    auto saved = invoke("save_ai_quota_item", {{"item", sent}, {"sinceMs", 0}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_GT((*saved)["now_ms"].get<std::uint64_t>(), 0u);
    ASSERT_EQ((*saved)["items"].size(), 1u);
    const Json& it = (*saved)["items"][0];
    EXPECT_EQ(it.size(), 29u);
    EXPECT_EQ(it["id"], "claude::work");
    EXPECT_EQ(it["provider"], "claude");
    EXPECT_TRUE(it["remaining_pct"].is_number_float());
    EXPECT_EQ(it["secondary_window"], nullptr);
    EXPECT_EQ(it["reset_card"]["cooldown_until_ms"], nullptr);
    EXPECT_EQ(it["reset_card"]["expires_at_ms"], nullptr);
    EXPECT_EQ((*saved)["recommendation"]["primary_id"], "claude::work");
    EXPECT_EQ((*saved)["widget"]["opacity"], 92);
    EXPECT_NE(h.read_store().find("\"remaining_pct\": 100.0"), std::string::npos);

    auto used = invoke("use_ai_reset_card", {{"id", "claude::work"}, {"sinceMs", 0}});
    ASSERT_TRUE(used.has_value()) << used.error();
    EXPECT_EQ((*used)["items"][0]["reset_card"]["count"], 0);
    EXPECT_TRUE((*used)["items"][0]["reset_card"]["cooldown_until_ms"].is_number_unsigned());
    auto again = invoke("use_ai_reset_card", {{"id", "claude::work"}, {"sinceMs", 0}});
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().get<std::string>().starts_with("重置卡冷却中，还需 "))
        << again.error();

    auto deleted = invoke("delete_ai_quota_item", {{"id", "claude::work"}, {"sinceMs", 0}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_TRUE((*deleted)["items"].empty());
    EXPECT_EQ((*deleted)["recommendation"]["urgency"], "low");

    auto board = invoke("get_ai_quotas", {{"sinceMs", 0}});
    ASSERT_TRUE(board.has_value()) << board.error();
    EXPECT_TRUE((*board)["items"].empty());

    h.write_store("{");
    auto broken = invoke("get_ai_quotas", {{"sinceMs", 0}});
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().get<std::string>().starts_with("额度设置格式错误: "))
        << broken.error();
}

// ---- editing -----------------------------------------------------------------------------

QuotaStore store_of(const QuotaHome& h) {
    auto lock = lock_quota_store(h.home());
    auto s = load_quota_store(h.home());
    EXPECT_TRUE(s) << s.error();
    return s ? *s : QuotaStore{};
}

void put_store(const QuotaHome& h, std::vector<QuotaItem> items,
               std::vector<std::string> hidden = {}) {
    QuotaStore s;
    s.version = 4;
    s.items = std::move(items);
    s.hidden_ids = std::move(hidden);
    auto lock = lock_quota_store(h.home());
    ASSERT_TRUE(save_quota_store(h.home(), s));
}

QuotaItem sent(std::string id, std::string provider = "", std::string source = "",
               bool known = false, double pct = 0) {
    QuotaItem it;
    it.id = std::move(id);
    it.provider = std::move(provider);
    it.source = std::move(source);
    it.quota_known = known;
    it.remaining_pct = pct;
    return it;
}

TEST(SaveAiQuotaItem, NormalisesWhatThePageSent) {
    struct Case {
        const char* what;
        QuotaItem item;
        std::string id, provider, source;
        double pct;
    };
    const std::string gen = std::to_string(kNow);
    const std::vector<Case> cases = {
        {"blanks, capitals and punctuation", sent(" Claude::Work Account! "), "claude::workaccount",
         "claude", "manual", 0},
        {"allowed marks kept", sent("CODEX::abc_1.2-x"), "codex::abc_1.2-x", "codex", "manual", 0},
        {"e-mail loses its at sign", sent("codex::me@example.com"), "codex::meexample.com", "codex",
         "manual", 0},
        {"id and provider empty", sent(""), "custom::" + gen, "custom", "manual", 0},
        {"only disallowed characters", sent("中文账号", "Claude "), "Claude::" + gen, "Claude ",
         "manual", 0},
        {"provider from the id", sent("trae-cn::x", "  "), "trae-cn::x", "trae", "manual", 0},
        {"observed account with a stated quota", sent("a", "p", "local-obs", true), "a", "p",
         "manual", 0},
        {"observed account without one", sent("a", "p", "local-obs", false), "a", "p", "local-obs",
         0},
        {"measured stays measured", sent("a", "p", "local-live", true), "a", "p", "local-live", 0},
        {"below 0", sent("a", "p", "x", true, -5), "a", "p", "x", 0},
        {"above 100", sent("a", "p", "x", true, 250), "a", "p", "x", 100},
        {"fraction kept", sent("a", "p", "x", true, 42.5), "a", "p", "x", 42.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuotaHome h;
        ScopedEnv home("HOME", h.home().c_str());
        auto board = save_ai_quota_item_task(c.item, 0, kNow);
        ASSERT_TRUE(board) << board.error();
        auto items = store_of(h).items;
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].id, c.id);
        EXPECT_EQ(items[0].provider, c.provider);
        EXPECT_EQ(items[0].source, c.source);
        EXPECT_EQ(items[0].remaining_pct, c.pct);
        EXPECT_EQ(items[0].color, "#38bdf8");
    }
}

TEST(SaveAiQuotaItem, ReplacesByIdAndUnhides) {
    QuotaHome h;
    ScopedEnv home("HOME", h.home().c_str());
    QuotaItem full = sent("claude::a", "claude", "local-live", true, 70);
    full.note = "old";
    full.color = "#fff";
    full.reset_card = ResetCardConfig{true, "x", 3, std::nullopt, std::nullopt, 1};
    // Ids that are not in the filtered form, as generated or discovered ones can be.
    QuotaItem generated = sent("Claude::123", "Claude ");
    QuotaItem discovered = sent("tessik::me@example.com");
    put_store(h, {full, generated, discovered}, {"gone", "kiro::x"});

    QuotaItem only_name = sent("claude::a");
    only_name.name = "Renamed";
    ASSERT_TRUE(save_ai_quota_item_task(only_name, 0, kNow));
    QuotaItem edit1 = sent("Claude::123", "Claude ", "manual", true, 10);
    ASSERT_TRUE(save_ai_quota_item_task(edit1, 0, kNow));
    QuotaItem edit2 = sent("tessik::me@example.com", "", "manual", true, 20);
    ASSERT_TRUE(save_ai_quota_item_task(edit2, 0, kNow));
    ASSERT_TRUE(save_ai_quota_item_task(sent("KIRO::x"), 0, kNow));

    auto s = store_of(h);
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[0].id, "claude::a");
    EXPECT_EQ(s.items[0].name, "Renamed");
    EXPECT_EQ(s.items[0].color, "#38bdf8");
    EXPECT_EQ(s.items[0].source, "manual");
    EXPECT_EQ(s.items[0].provider, "claude");
    EXPECT_EQ(s.items[0].note, "");
    EXPECT_EQ(s.items[0].reset_card, std::nullopt);
    EXPECT_EQ(s.items[1].id, "Claude::123");
    EXPECT_EQ(s.items[1].remaining_pct, 10);
    EXPECT_EQ(s.items[2].id, "tessik::me@example.com");
    EXPECT_EQ(s.items[2].remaining_pct, 20);
    EXPECT_EQ(s.items[3].id, "kiro::x");
    EXPECT_EQ(s.hidden_ids, std::vector<std::string>{"gone"});
}

TEST(DeleteAiQuotaItem, RemovesExactIdsAndHidesThemOnce) {
    QuotaHome h;
    ScopedEnv home("HOME", h.home().c_str());
    put_store(h, {sent("a"), sent("A"), sent("a"), sent("b")});
    ASSERT_TRUE(delete_ai_quota_item_task("a", 0, kNow));
    ASSERT_TRUE(delete_ai_quota_item_task("a", 0, kNow));
    ASSERT_TRUE(delete_ai_quota_item_task("none", 0, kNow));
    ASSERT_TRUE(delete_ai_quota_item_task("", 0, kNow));
    auto s = store_of(h);
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].id, "A");
    EXPECT_EQ(s.items[1].id, "b");
    EXPECT_EQ(s.hidden_ids, (std::vector<std::string>{"a", "none"}));
}

TEST(UseAiResetCard, ChecksInOrderThenSpendsOneCard) {
    constexpr std::uint64_t kMin = 60'000;
    auto card_item = [](std::string id, std::optional<ResetCardConfig> card) {
        QuotaItem it = sent(std::move(id), "kiro", "manual", false, 12);
        it.cycle = "weekly";
        it.reset_card = card;
        return it;
    };
    struct Case {
        const char* what;
        std::optional<ResetCardConfig> card;  // on item "x"
        std::string id;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no such item", ResetCardConfig{true, "", 1, {}, {}, 0}, "y", "未找到对应 AI 订阅"},
        {"no card", std::nullopt, "x", "该订阅未配置重置卡"},
        {"card off", ResetCardConfig{false, "", 1, {}, {}, 0}, "x", "重置卡未启用"},
        {"cooling 90 minutes", ResetCardConfig{true, "", 1, {}, kNow + 90 * kMin, 0}, "x",
         "重置卡冷却中，还需 1小时30分"},
        {"cooling 30 seconds", ResetCardConfig{true, "", 1, {}, kNow + 30'000, 0}, "x",
         "重置卡冷却中，还需 1分"},
        {"cooling with no cards left", ResetCardConfig{true, "", 0, {}, kNow + 53 * 60 * kMin, 0},
         "x", "重置卡冷却中，还需 2天5小时"},
        {"no cards left", ResetCardConfig{true, "", 0, {}, kNow, 0}, "x", "可用重置卡数量为 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuotaHome h;
        ScopedEnv home("HOME", h.home().c_str());
        put_store(h, {card_item("x", c.card)});
        std::string before = h.read_store();
        auto r = use_ai_reset_card_task(c.id, 0, kNow);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(h.read_store(), before);
    }

    QuotaHome h;
    ScopedEnv home("HOME", h.home().c_str());
    // A cooldown ending exactly now does not block (the refresh then clears it); an expired
    // card can still be used.
    put_store(h, {card_item("x", ResetCardConfig{true, "L", 1, kNow - 1, kNow, 0}),
                  card_item("z", ResetCardConfig{true, "", 5, {}, {}, 3})});
    ASSERT_TRUE(use_ai_reset_card_task("x", 0, kNow));
    ASSERT_TRUE(use_ai_reset_card_task("z", 0, kNow));
    auto s = store_of(h);
    const QuotaItem& x = s.items[0];
    EXPECT_TRUE(x.quota_known);
    EXPECT_EQ(x.remaining_pct, 100);
    EXPECT_EQ(x.reset_at_ms, kNow + 604'800'000);
    EXPECT_EQ(x.reset_card, (ResetCardConfig{true, "L", 0, kNow - 1, std::nullopt, 0}));
    EXPECT_EQ(x.source, "manual");
    EXPECT_EQ(s.items[1].reset_card->cooldown_until_ms, kNow + 3 * 3'600'000);
    EXPECT_EQ(s.items[1].reset_card->count, 4u);
    auto empty = use_ai_reset_card_task("x", 0, kNow);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "可用重置卡数量为 0");
}

}  // namespace
}  // namespace nimbalo::ai_quota::testing
