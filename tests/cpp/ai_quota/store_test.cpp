#include "ai_quota/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include "ai_quota/quota_fixture.hpp"

namespace nimbalo::ai_quota::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDefaultText = R"({
  "version": 4,
  "widget": {
    "auto_open": false,
    "always_on_top": true,
    "compact": false,
    "theme": "auto",
    "opacity": 92,
    "x": null,
    "y": null
  },
  "items": [],
  "hidden_ids": []
})";

std::string v4(const std::string& widget, const std::string& items = "[]") {
    return R"({"version":4,"widget":)" + widget + R"(,"items":)" + items + "}";
}

std::string nulls(int n) {
    std::string out = "null";
    for (int i = 1; i < n; ++i) out += ",null";
    return out;
}

TEST(QuotaStoreLoad, ContentsTable) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no store file
        std::string error;                // non-empty: the load fails with text containing this
        std::function<void(const QuotaStore&)> check;
        // What the file holds afterwards: none = unchanged.
        std::optional<std::string> written;
    };
    const std::string malformed = "额度设置格式错误: ";
    const std::vector<Case> cases = {
        {"missing file: default store created", std::nullopt, "",
         [](const QuotaStore& s) {
             EXPECT_EQ(s.version, 4u);
             EXPECT_EQ(s.widget, default_widget_prefs());
             EXPECT_TRUE(s.items.empty());
         },
         kDefaultText},
        {"empty file", "", malformed + "unexpected end of input", nullptr, std::nullopt},
        {"blank file", "  \n", malformed + "unexpected end of input", nullptr, std::nullopt},
        {"not JSON", "nope", malformed, nullptr, std::nullopt},
        {"not UTF-8", "{\"version\":4,\"items\":[{\"id\":\"\xff\"}]}",
         "无法读取额度设置: ", nullptr, std::nullopt},
        {"trailing content", "{} {}", malformed, nullptr, std::nullopt},
        {"{} migrates to version 4", "{}", "",
         [](const QuotaStore& s) { EXPECT_EQ(s.version, 4u); }, kDefaultText},
        {"version 3: only the manual item is kept",
         R"({"version":3,"items":[
              {"id":"claude::a","source":"local-live","remaining_pct":40},
              {"id":"Codex::me","source":"manual","remaining_pct":30},
              {"id":"cursor::b","source":"local-est"}]})",
         "",
         [](const QuotaStore& s) {
             ASSERT_EQ(s.items.size(), 1u);
             EXPECT_EQ(s.items[0].id, "Codex::me");
             EXPECT_EQ(s.items[0].provider, "codex");
             EXPECT_TRUE(s.items[0].quota_known);
             EXPECT_EQ(s.items[0].data_origin, "manual");
         },
         std::string()},
        {"version 3: seeded example dropped, cards kept unless from the quota file",
         R"({"version":3,"items":[
              {"id":"cursor","source":"manual","remaining_pct":64.005,
               "note":"提示：点击右侧编辑可填账单日剩余天数"},
              {"id":"kiro::x","source":"local-live","data_origin":"x",
               "reset_card":{"enabled":true}},
              {"id":"kiro::y","source":"local-live","data_origin":"tessik",
               "reset_card":{"enabled":true}},
              {"id":"kiro::z","source":"local-live","reset_card":{"enabled":false}},
              {"id":"mine","source":"manual","data_origin":"typed"}]})",
         "",
         [](const QuotaStore& s) {
             ASSERT_EQ(s.items.size(), 2u);
             EXPECT_EQ(s.items[0].id, "kiro::x");
             EXPECT_FALSE(s.items[0].quota_known);
             EXPECT_EQ(s.items[1].id, "mine");
             EXPECT_EQ(s.items[1].provider, "custom");
             EXPECT_EQ(s.items[1].data_origin, "typed");
         },
         std::string()},
        {"version 5 kept", R"({"version":5})", "",
         [](const QuotaStore& s) { EXPECT_EQ(s.version, 5u); }, std::nullopt},
        {"opacity 0 reads as 92", v4(R"({"opacity":0})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.opacity, 92); }, std::nullopt},
        {"opacity 10 reads as 65", v4(R"({"opacity":10})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.opacity, 65); }, std::nullopt},
        {"opacity 65 stays", v4(R"({"opacity":65})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.opacity, 65); }, std::nullopt},
        {"opacity 80 stays", v4(R"({"opacity":80})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.opacity, 80); }, std::nullopt},
        {"opacity 150 reads as 100", v4(R"({"opacity":150})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.opacity, 100); }, std::nullopt},
        {"opacity 300 fails", v4(R"({"opacity":300})"), malformed + "store.widget.opacity", nullptr,
         std::nullopt},
        {"theme obsidian", v4(R"({"theme":"  OBSIDIAN \t"})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.theme, "dark"); }, std::nullopt},
        {"theme frost", v4(R"({"theme":"FROST"})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.theme, "light"); }, std::nullopt},
        {"theme colour name", v4(R"({"theme":"blue"})"), "",
         [](const QuotaStore& s) { EXPECT_EQ(s.widget.theme, "auto"); }, std::nullopt},
        {"widget keys missing take defaults", v4(R"({"compact":true,"x":12.5})"), "",
         [](const QuotaStore& s) {
             EXPECT_TRUE(s.widget.always_on_top);
             EXPECT_TRUE(s.widget.compact);
             EXPECT_EQ(s.widget.x, 12.5);
             EXPECT_EQ(s.widget.y, std::nullopt);
         },
         std::nullopt},
        {"widget null fails", v4("null"), malformed + "widget", nullptr, std::nullopt},
        {"note null fails", v4("{}", R"([{"id":"a","note":null}])"), malformed + "item.note",
         nullptr, std::nullopt},
        {"percent as text fails", v4("{}", R"([{"id":"a","remaining_pct":"5"}])"),
         malformed + "item.remaining_pct", nullptr, std::nullopt},
        {"null percent and cost read as 0 (written for a non-finite value)",
         v4("{}", R"([{"id":"a","remaining_pct":null,"used_today_usd":null,
                       "secondary_window":{"remaining_pct":null}}])"),
         "",
         [](const QuotaStore& s) {
             ASSERT_EQ(s.items.size(), 1u);
             EXPECT_EQ(s.items[0].remaining_pct, 0);
             EXPECT_EQ(s.items[0].used_today_usd, 0);
             EXPECT_EQ(s.items[0].secondary_window->remaining_pct, 0);
         },
         std::nullopt},
        {"null reset card and card times", v4("{}", R"([{"id":"a","reset_card":null},
              {"id":"b","reset_card":{"enabled":true,"expires_at_ms":null,"cooldown_until_ms":7}}])"),
         "",
         [](const QuotaStore& s) {
             EXPECT_EQ(s.items[0].reset_card, std::nullopt);
             ASSERT_TRUE(s.items[1].reset_card);
             EXPECT_EQ(s.items[1].reset_card->expires_at_ms, std::nullopt);
             EXPECT_EQ(s.items[1].reset_card->cooldown_until_ms, 7u);
         },
         std::nullopt},
        {"duplicate key fails", R"({"version":4,"items":[{"id":"a","id":"b"}]})",
         malformed + "duplicate key \"id\"", nullptr, std::nullopt},
        {"count beyond 32 bits fails", v4("{}", R"([{"reset_card":{"count":4294967296}}])"),
         malformed + "item.reset_card.count", nullptr, std::nullopt},
        {"negative time fails", v4("{}", R"([{"reset_at_ms":-1}])"), malformed + "reset_at_ms",
         nullptr, std::nullopt},
        {"fractional time fails", v4("{}", R"([{"last_seen_ms":1.5}])"), malformed + "last_seen_ms",
         nullptr, std::nullopt},
        {"items not an array fails", v4("{}", "{}"), malformed + "store.items", nullptr,
         std::nullopt},
        {"array form of an item, short", v4("{}", R"([["codex::a","codex","acc","lab",true]])"), "",
         [](const QuotaStore& s) {
             ASSERT_EQ(s.items.size(), 1u);
             EXPECT_EQ(s.items[0].account_label, "lab");
             EXPECT_TRUE(s.items[0].is_active);
             EXPECT_EQ(s.items[0].name, "");
         },
         std::nullopt},
        {"array form of an item, too long", v4("{}", "[[" + nulls(30) + "]]"),
         malformed + "invalid length 30", nullptr, std::nullopt},
        {"array form of the widget", v4(R"([true,false,true,"dark",70,1,2])"), "",
         [](const QuotaStore& s) {
             EXPECT_TRUE(s.widget.auto_open);
             EXPECT_FALSE(s.widget.always_on_top);
             EXPECT_EQ(s.widget.opacity, 70);
             EXPECT_EQ(s.widget.y, 2.0);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuotaHome h;
        if (c.file) h.write_store(*c.file);
        auto lock = lock_quota_store(h.home());
        ASSERT_TRUE(lock) << lock.error();
        auto loaded = load_quota_store(h.home());
        if (!c.error.empty()) {
            ASSERT_FALSE(loaded);
            EXPECT_TRUE(loaded.error().starts_with(c.error.substr(0, c.error.find(": ") + 2)))
                << loaded.error();
            EXPECT_NE(loaded.error().find(c.error.substr(c.error.find(": ") + 2)),
                      std::string::npos)
                << loaded.error();
        } else {
            ASSERT_TRUE(loaded) << loaded.error();
            c.check(*loaded);
        }
        if (!c.written) {
            EXPECT_EQ(h.read_store(), c.file.value_or(""));
        } else if (!c.written->empty()) {
            EXPECT_EQ(h.read_store(), *c.written);
        } else {
            // Migrated: written back as version 4 and reads back as the same store.
            auto again = load_quota_store(h.home());
            ASSERT_TRUE(again) << again.error();
            EXPECT_EQ(*again, *loaded);
            EXPECT_TRUE(h.read_store().starts_with("{\n  \"version\": 4,"));
        }
    }
}

TEST(QuotaStoreSave, WritesTheExactFileFormat) {
    QuotaHome h;
    QuotaStore s;
    s.version = 4;
    s.widget.x = 12.5;
    s.widget.theme = "dark";
    QuotaItem a;
    a.id = "claude::me";
    a.provider = "claude";
    a.name = "Claude \"Pro\" a/b \\ 中文";
    a.remaining_pct = 100;
    a.quota_known = true;
    a.reset_at_ms = 18446744073709551615u;
    a.secondary_window = QuotaWindow{"week", 42.5, 7, 10080};
    a.reset_card = ResetCardConfig{true, "", 2, std::nullopt, 1700000000000u, 5};
    a.used_today_usd = std::nan("");
    a.note = std::string("tab\tnl\ncr\rbs\bff\f") + '\x01' + '\x1f' + "\x7f";
    QuotaItem b;
    b.id = "x";
    b.remaining_pct = 0.1;
    b.used_today_usd = -std::numeric_limits<double>::infinity();
    s.items = {a, b};
    s.hidden_ids = {"gone"};
    {
        auto lock = lock_quota_store(h.home());
        ASSERT_TRUE(lock) << lock.error();
        ASSERT_TRUE(save_quota_store(h.home(), s));
    }
    const std::string expected = R"({
  "version": 4,
  "widget": {
    "auto_open": false,
    "always_on_top": true,
    "compact": false,
    "theme": "dark",
    "opacity": 92,
    "x": 12.5,
    "y": null
  },
  "items": [
    {
      "id": "claude::me",
      "provider": "claude",
      "account_id": "",
      "account_label": "",
      "is_active": false,
      "name": "Claude \"Pro\" a/b \\ 中文",
      "plan": "",
      "color": "",
      "remaining_pct": 100.0,
      "quota_known": true,
      "cycle": "",
      "window_label": "",
      "reset_at_ms": 18446744073709551615,
      "auto_reset": false,
      "secondary_window": {
        "label": "week",
        "remaining_pct": 42.5,
        "reset_at_ms": 7,
        "window_minutes": 10080
      },
      "reset_card": {
        "enabled": true,
        "label": "",
        "count": 2,
        "expires_at_ms": null,
        "cooldown_until_ms": 1700000000000,
        "cooldown_hours": 5
      },
      "strengths": "",
      "source": "",
      "used_today_tokens": 0,
      "used_window_tokens": 0,
      "used_today_usd": null,
      "extra_accounts_count": 0,
      "last_seen_ms": 0,
      "usage_detail": "",
      "expiring_hint": "",
      "expiring_at_ms": 0,
      "data_origin": "",
      "stale": false,
      "note": "tab\tnl\ncr\rbs\bff\f\u0001\u001f)"
                                 "\x7f"
                                 R"("
    },
    {
      "id": "x",
      "provider": "",
      "account_id": "",
      "account_label": "",
      "is_active": false,
      "name": "",
      "plan": "",
      "color": "",
      "remaining_pct": 0.1,
      "quota_known": false,
      "cycle": "",
      "window_label": "",
      "reset_at_ms": 0,
      "auto_reset": false,
      "secondary_window": null,
      "reset_card": null,
      "strengths": "",
      "source": "",
      "used_today_tokens": 0,
      "used_window_tokens": 0,
      "used_today_usd": null,
      "extra_accounts_count": 0,
      "last_seen_ms": 0,
      "usage_detail": "",
      "expiring_hint": "",
      "expiring_at_ms": 0,
      "data_origin": "",
      "stale": false,
      "note": ""
    }
  ],
  "hidden_ids": [
    "gone"
  ]
})";
    EXPECT_EQ(h.read_store(), expected);

    // A store holding non-finite figures stays readable: they come back as 0.
    auto lock = lock_quota_store(h.home());
    auto back = load_quota_store(h.home());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->items[0].used_today_usd, 0);
    EXPECT_EQ(back->items[1].used_today_usd, 0);
    EXPECT_EQ(back->items[0].note, a.note);
    EXPECT_EQ(back->items[0].reset_card, a.reset_card);
}

TEST(QuotaStoreSave, UnknownKeysAreDroppedAtTheNextSave) {
    QuotaHome h;
    h.write_store(R"({"version":4,"extra":1,"items":[{"id":"a","colour":"red"}]})");
    auto lock = lock_quota_store(h.home());
    auto s = load_quota_store(h.home());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(save_quota_store(h.home(), *s));
    std::string text = h.read_store();
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_EQ(text.find("\"extra\""), std::string::npos);
    EXPECT_NE(text.find("\"id\": \"a\""), std::string::npos);
}

// The store lies beside the app's other files (the bridge folder among them), wherever
// XDG_CONFIG_HOME points.
TEST(QuotaStoreFiles, PrivateFolderAndLockFileAtTheAppFolder) {
    QuotaHome h;
    {
        nimbalo::testing::ScopedEnv xdg("XDG_CONFIG_HOME", (h.home() / "conf").c_str());
        EXPECT_EQ(quota_store_path(h.home()), h.home() / ".config/nimbalo/ai-quotas.json");
    }
    EXPECT_EQ(quota_store_path(h.home()), h.home() / ".config/nimbalo/ai-quotas.json");
    auto lock = lock_quota_store(h.home());
    ASSERT_TRUE(lock) << lock.error();
    ASSERT_TRUE(load_quota_store(h.home()));
    auto mode = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    fs::path dir = h.store_path().parent_path();
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(mode(dir / "ai-quotas.lock"), 0600u);
    EXPECT_EQ(fs::file_size(dir / "ai-quotas.lock"), 0u);
    EXPECT_EQ(mode(h.store_path()), 0600u);
}

// A store kept under XDG_CONFIG_HOME (where earlier builds put it) is taken over the first time
// the store is missing from the app's folder, and never read again; one that cannot be read
// there is left alone and the board starts empty.
TEST(QuotaStoreFiles, AStoreAtTheEarlierPlaceIsTakenOverOnce) {
    QuotaHome h;
    nimbalo::testing::ScopedEnv xdg("XDG_CONFIG_HOME", (h.home() / "conf").c_str());
    const fs::path earlier = h.home() / "conf/nimbalo/ai-quotas.json";
    auto write_earlier = [&](const std::string& text) {
        fs::create_directories(earlier.parent_path());
        std::ofstream(earlier, std::ios::binary) << text;
    };
    auto load_ids = [&] {
        auto lock = lock_quota_store(h.home());
        EXPECT_TRUE(lock);
        auto store = load_quota_store(h.home());
        std::vector<std::string> ids;
        if (store)
            for (const auto& it : store->items) ids.push_back(it.id);
        return ids;
    };
    QuotaStore kept;
    kept.version = kQuotaStoreVersion;
    kept.items = {item("manual-board", 40)};
    write_earlier(quota_store_text(kept));
    EXPECT_EQ(load_ids(), std::vector<std::string>{"manual-board"});
    EXPECT_EQ(h.read_store(), quota_store_text(kept));

    kept.items = {item("changed-there-later")};
    write_earlier(quota_store_text(kept));
    EXPECT_EQ(load_ids(), std::vector<std::string>{"manual-board"});

    fs::remove(h.store_path());
    write_earlier("{not json");
    EXPECT_EQ(load_ids(), std::vector<std::string>{});
    EXPECT_EQ(h.read_store(), kDefaultText);
    std::ifstream left(earlier);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(left), {}), "{not json");
}

TEST(QuotaStoreFiles, ReadAndPersistFailuresLeaveNoTemporaryFile) {
    QuotaHome h;
    fs::create_directories(h.store_path());  // a folder where the store file belongs
    auto lock = lock_quota_store(h.home());
    ASSERT_TRUE(lock) << lock.error();
    auto loaded = load_quota_store(h.home());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("无法读取额度设置: ")) << loaded.error();
    auto saved = save_quota_store(h.home(), QuotaStore{});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("failed to persist temporary file: ")) << saved.error();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(h.store_path().parent_path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ai-quotas.json", "ai-quotas.lock"}));
}

// A link planted where the lock file belongs is refused: following it would create (or lock)
// whatever file it names.
TEST(QuotaStoreLock, APlantedLinkIsNotFollowed) {
    QuotaHome h;
    fs::path dir = h.store_path().parent_path();
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path victim = h.home() / "victim";
    fs::create_symlink(victim, dir / "ai-quotas.lock");
    auto lock = lock_quota_store(h.home());
    EXPECT_FALSE(lock);
    EXPECT_FALSE(fs::exists(victim));
}

TEST(QuotaStoreLock, ExcludesASecondHolderInTheSameProcess) {
    QuotaHome h;
    auto first = std::make_optional(lock_quota_store(h.home()));
    ASSERT_TRUE(*first);
    std::atomic<bool> second_held{false};
    std::thread t([&] {
        auto second = lock_quota_store(h.home());
        EXPECT_TRUE(second);
        second_held = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_held.load());
    first.reset();
    t.join();
    EXPECT_TRUE(second_held.load());
}

TEST(ProviderFromId, AliasTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"trae-cn::x", "trae"},
        {"TRAE-GLOBAL", "trae"},
        {"github-copilot::me", "copilot"},
        {"doubao_work::a", "doubao"},
        {"workbuddy-ai", "workbuddy"},
        {"Claude::Work", "claude"},
        {"deepseek_harness", "deepseek_harness"},
        {"codex:a", "custom"},
        {"", "custom"},
        {"::codex", "custom"},
        {"mystery::codex", "custom"},
    };
    for (const auto& [id, provider] : cases) EXPECT_EQ(provider_from_id(id), provider) << id;
}

}  // namespace
}  // namespace nimbalo::ai_quota::testing
