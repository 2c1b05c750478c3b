#include "app/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/running_app.hpp"
#include "updater/links.hpp"

namespace nimbalo::app {
namespace {

using shell::Json;
using shell::headless::MenuChange;

// The final state of each menu entry after the recorded changes.
struct MenuState {
    std::map<std::string, std::string> text;
    std::map<std::string, bool> checked, enabled;
};

MenuState replay(const std::vector<MenuChange>& changes) {
    MenuState s;
    for (const auto& c : changes) {
        if (c.kind == MenuChange::Kind::Text) s.text[c.id] = c.text;
        if (c.kind == MenuChange::Kind::Checked) s.checked[c.id] = c.flag;
        if (c.kind == MenuChange::Kind::Enabled) s.enabled[c.id] = c.flag;
    }
    return s;
}

Json base_sync() {
    return Json{{"skin", "capybara"}, {"scale", 1.0},    {"keyboard", true},
                {"privacy", false},   {"locked", false}, {"permission", true}};
}

TEST(TrayMenu, ModelHasTheTwentyTwoEntriesInOrder) {
    auto tray = build_tray_def("1.6.11", false);
    ASSERT_EQ(tray.menu.size(), 22u);
    EXPECT_EQ(tray.id, "main-tray");
    EXPECT_EQ(tray.menu[0].text, "Nimbalo v1.6.11");
    EXPECT_FALSE(tray.menu[0].enabled);
    EXPECT_EQ(tray.menu[21].id, "action:quit");
    const auto& ai = tray.menu[5];
    ASSERT_EQ(ai.children.size(), 12u);
    EXPECT_EQ(ai.children[2].id, "ai:focus:orca");
    EXPECT_EQ(ai.children[11].text, "○ 豆包工作");
    const auto& sizes = tray.menu[9];
    EXPECT_EQ(sizes.text, "大小与位置 · 100%");
    // every size the control centre steps through
    std::vector<std::string> ids;
    for (const auto& c : sizes.children) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"scale:0.35", "scale:0.4", "scale:0.5", "scale:0.65",
                                             "scale:0.8", "scale:1", "scale:1.25", "scale:1.5",
                                             "scale:1.75", "scale:2", "", "action:recenter"}));
    EXPECT_TRUE(sizes.children[5].checked);  // scale:1
    EXPECT_TRUE(tray.menu[12].checked);      // toggle:keyboard
}

TEST(TrayMenu, SyncTrayStateTable) {
    struct Row {
        const char* what;
        Json change;
        std::map<std::string, bool> checked;
        std::map<std::string, std::string> text;
    };
    const Row rows[] = {
        {"0.66 checks no scale",
         {{"scale", 0.66}},
         {{"scale:0.65", false}, {"scale:0.8", false}},
         {{"submenu:size", "大小与位置 · 66%"}}},
        {"0.654 checks 65%",
         {{"scale", 0.654}},
         {{"scale:0.65", true}},
         {{"submenu:size", "大小与位置 · 65%"}}},
        {"0.995 rounds to 100 but checks nothing",
         {{"scale", 0.995}},
         {{"scale:1", false}},
         {{"submenu:size", "大小与位置 · 100%"}}},
        {"35% and 200%, the ends of the steps, are checked too",
         {{"scale", 0.35}},
         {{"scale:0.35", true}, {"scale:0.4", false}},
         {{"submenu:size", "大小与位置 · 35%"}}},
        {"200%", {{"scale", 2}}, {{"scale:2", true}, {"scale:1.5", false}}, {{"submenu:size", "大小与位置 · 200%"}}},
        {"unknown skin unchecks all", {{"skin", "Capybara"}}, {{"skin:capybara", false}}, {}},
        {"blank label with a version",
         {{"updateLabel", "   "}, {"updateVersion", "1.7.0"}},
         {},
         {{"action:update", "升级到 v1.7.0"}}},
        {"no update fields", Json::object(), {}, {{"action:update", "检查更新"}}},
        {"permission missing", {{"permission", false}}, {}, {{"action:perms", "授予输入监控权限"}}},
        {"autostart label as given",
         {{"autostartLabel", " Launch at Login"}},
         {},
         {{"toggle:autostart", " Launch at Login"}}},
    };
    for (const Row& r : rows) {
        testing::RunningApp running;
        TrayUiState tray;
        running.start();
        running.on_main([&] {
            running.backend().set_tray(build_tray_def("1.6.11", false));
            tray.present = true;
        });
        Json args = base_sync();
        args.update(r.change);
        shell::CommandCall call{running.app(), "sync_tray_state", args, false, "main"};
        auto state = read_tray_sync_state(call);
        ASSERT_TRUE(state) << r.what;
        running.on_main([&] { apply_tray_state(running.app(), tray, *state); });
        running.on_main([] {});
        MenuState s = replay(running.backend().tray().changes);
        for (const auto& [id, v] : r.checked) EXPECT_EQ(s.checked[id], v) << r.what << " " << id;
        for (const auto& [id, v] : r.text) EXPECT_EQ(s.text[id], v) << r.what << " " << id;
        // optional toggles are untouched when absent
        EXPECT_FALSE(s.checked.contains("toggle:sfx")) << r.what;
        EXPECT_FALSE(s.checked.contains("toggle:ai")) << r.what;
        running.stop();
    }
}

// The AI rows follow privacy mode as the pet page reports it: rows written before a switch are
// worded again, rows written after it come worded for it.
TEST(TrayMenu, PrivacyModeHidesTheTasksInTheAiRows) {
    testing::RunningApp running;
    TrayUiState tray;
    running.start();
    running.on_main([&] {
        running.backend().set_tray(build_tray_def("1.6.11", false));
        tray.present = true;
    });
    const std::vector<TrayAiRow> first{
        {"claude", "◐ Claude Code · 执行中 · 第 11 步：正在重构…", "◐ Claude Code · 运行中…"},
        {"codex", "● Codex · 待确认 · 删除目录？", "● Codex · 待处理"}};
    const std::vector<TrayAiRow> second{
        {"claude", "● Claude Code · 已完成 · 重构", "● Claude Code · 待处理"},
        {"codex", "◐ Codex · 正在删除目录", "◐ Codex · 运行中…"}};
    auto sync = [&](bool privacy) {
        Json args = base_sync();
        args["privacy"] = privacy;
        shell::CommandCall call{running.app(), "sync_tray_state", args, false, "main"};
        auto state = read_tray_sync_state(call);
        ASSERT_TRUE(state);
        running.on_main([&] { apply_tray_state(running.app(), tray, *state); });
    };
    auto rows = [&](const std::vector<TrayAiRow>& r) {
        write_tray_ai_rows(running.app(), tray, r, "AI 对话进度", "Nimbalo");
    };
    auto shown = [&] {
        running.on_main([] {});
        MenuState s = replay(running.backend().tray().changes);
        return std::make_pair(s.text["ai:focus:claude"], s.text["ai:focus:codex"]);
    };
    using Shown = std::pair<std::string, std::string>;

    rows(first);
    EXPECT_EQ(shown(), Shown("◐ Claude Code · 执行中 · 第 11 步：正在重构…",
                             "● Codex · 待确认 · 删除目录？"));
    sync(true);
    EXPECT_EQ(shown(), Shown("◐ Claude Code · 运行中…", "● Codex · 待处理"));
    rows(second);
    EXPECT_EQ(shown(), Shown("● Claude Code · 待处理", "◐ Codex · 运行中…"));
    sync(true);  // no change: the rows stay
    EXPECT_EQ(shown(), Shown("● Claude Code · 待处理", "◐ Codex · 运行中…"));
    sync(false);
    EXPECT_EQ(shown(), Shown("● Claude Code · 已完成 · 重构", "◐ Codex · 正在删除目录"));
    running.stop();
}

TEST(TrayMenu, SyncArgumentsFailOnTheFirstMissingKey) {
    testing::RunningApp running;
    Json args = base_sync();
    args.erase("skin");
    args.erase("keyboard");
    shell::CommandCall call{running.app(), "sync_tray_state", args, false, "main"};
    auto state = read_tray_sync_state(call);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(),
              "invalid args `skin` for command `sync_tray_state`: command sync_tray_state "
              "missing required key skin");
}

TEST(TrayMenu, AutostartLabelFromTheLocale) {
    struct Row {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* label;
    };
    const Row rows[] = {
        {nullptr, nullptr, "en_US.UTF-8", "Launch at Login"},
        {"C", nullptr, "zh_CN.UTF-8", "开机自启动"},
        {nullptr, nullptr, "english", "开机自启动"},
        {"EN", nullptr, "zh_CN.UTF-8", "Launch at Login"},
        {" ", "POSIX", "en-GB", "Launch at Login"},
        {nullptr, nullptr, nullptr, "开机自启动"},
    };
    auto set = [](const char* name, const char* v) {
        if (v)
            setenv(name, v, 1);
        else
            unsetenv(name);
    };
    for (const Row& r : rows) {
        set("LC_ALL", r.lc_all);
        set("LC_MESSAGES", r.lc_messages);
        set("LANG", r.lang);
        EXPECT_EQ(autostart_menu_label(), r.label) << (r.lang ? r.lang : "-");
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

}  // namespace
}  // namespace nimbalo::app

namespace nimbalo::app {
namespace {

TEST(TrayMenu, EntriesRouteToNativeActionsOrThePetPage) {
    struct Row {
        std::string id;
        std::string event;  // recorded event name, empty: none
        shell::Json payload;
        std::string focused;  // tool id passed to the focus action
    };
    const Row rows[] = {
        {"toggle:keyboard", "pet-command", "toggle:keyboard", ""},
        {"scale:0.65", "pet-command", "scale:0.65", ""},
        {"action:perms", "pet-command", "action:perms", ""},
        {"action:github", "github-opened", nullptr, ""},
        {"ai:focus:codex", "", nullptr, "codex"},
        {"ai:focus:", "", nullptr, ""},
        {"action:cursor-restore", "", nullptr, ""},
        {"action:cursor-studio", "", nullptr, ""},
    };
    for (const Row& r : rows) {
        testing::RunningApp running;
        running.start();
        std::optional<std::string> focused;
        int studio_opens = 0, restores = 0;
        TrayActions actions{[&](shell::App&, const std::string& tool) { focused = tool; },
                            [&](shell::App&) { ++studio_opens; },
                            [&](shell::App&) { ++restores; },
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};
        running.on_main([&] { on_tray_menu_event(running.app(), actions, r.id); });
        auto events = running.backend().events();
        if (r.event.empty()) {
            EXPECT_TRUE(events.empty()) << r.id;
        } else {
            ASSERT_EQ(events.size(), 1u) << r.id;
            EXPECT_EQ(events[0].event, r.event);
            EXPECT_EQ(events[0].label, "");
            EXPECT_EQ(events[0].payload, r.payload);
        }
        EXPECT_EQ(studio_opens, r.id == "action:cursor-studio" ? 1 : 0) << r.id;
        EXPECT_EQ(restores, r.id == "action:cursor-restore" ? 1 : 0) << r.id;
        if (r.id.starts_with("ai:focus:")) {
            ASSERT_TRUE(focused) << r.id;
            EXPECT_EQ(*focused, r.focused);
        } else {
            EXPECT_FALSE(focused) << r.id;
        }
    }
}

TEST(TrayMenu, ProjectAndWorkshopEntriesOpenTheirPagesThroughTheAllowList) {
    struct Row {
        std::string id;
        std::optional<std::string> desktop_error;
        std::vector<std::string> opened;
        bool github_opened;  // sent also when the page could not be opened
    };
    const Row rows[] = {
        {"action:github", std::nullopt, {"https://github.com/owner/app"}, true},
        {"action:github", "xdg-open: not found", {}, true},
        {"action:workshop-open", std::nullopt, {"https://nimbalo.dev/workshop"}, false},
    };
    for (const Row& r : rows) {
        testing::RunningApp running;
        config::UpdaterSettings settings;
        settings.github_origin = "https://github.com/";
        settings.release_repo = "owner/app";
        running.app().manage(
            std::make_shared<updater::ExternalLinks>(updater::external_links(settings)));
        running.start();
        running.backend().refuse_open_url(r.desktop_error);
        running.on_main([&] { on_tray_menu_event(running.app(), TrayActions{}, r.id); });
        EXPECT_EQ(running.backend().opened_urls(), r.opened) << r.id;
        auto events = running.backend().events();
        bool sent =
            std::ranges::any_of(events, [](const auto& e) { return e.event == "github-opened"; });
        EXPECT_EQ(sent, r.github_opened) << r.id;
    }
}

TEST(TrayMenu, PeekShortcutTogglesThePeekEachPress) {
    testing::RunningApp running;
    running.start();
    running.on_main([&] {
        emit_peek_toggle(running.app());
        emit_peek_toggle(running.app());
    });
    auto events = running.backend().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].payload, "toggle:peek");
}

}  // namespace
}  // namespace nimbalo::app
