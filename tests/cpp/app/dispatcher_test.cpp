#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "shell/page_commands.hpp"
#include "support/running_app.hpp"
#include "zoma_widget/pending_card.hpp"

namespace nimbalo::app {
namespace {

const config::AppContext& built_context() {
    static const config::AppContext context = *config::build_app_context();
    return context;
}

using shell::Json;
using shell::Reply;
using shell::RunsOn;
using testing::RunningApp;

// Every page command and where it runs, as pages and owners rely on it.
const std::map<std::string, RunsOn> kExpected = {
    {"quit_app", RunsOn::Main},
    {"set_lock", RunsOn::Main},
    {"start_drag", RunsOn::Main},
    {"move_window", RunsOn::Main},
    {"resize_window", RunsOn::Main},
    {"sync_geometry", RunsOn::Main},
    {"set_hit_shape", RunsOn::Main},
    {"set_ignore_cursor", RunsOn::Main},
    {"set_menu_open", RunsOn::Main},
    {"sync_tray_state", RunsOn::Main},
    {"switch_pet_skin", RunsOn::Main},
    {"get_app_version", RunsOn::Main},
    {"open_pet_menu", RunsOn::Task},
    {"close_pet_menu", RunsOn::Main},
    {"sync_pet_menu_state", RunsOn::Main},
    {"get_pet_menu_state", RunsOn::Main},
    {"resize_pet_menu", RunsOn::Main},
    {"dispatch_pet_menu_action", RunsOn::Main},
    {"open_permission_guide", RunsOn::Task},
    {"close_permission_guide", RunsOn::Main},
    {"accessibility_trusted", RunsOn::Main},
    {"open_accessibility_settings", RunsOn::Main},
    {"reveal_app_in_finder", RunsOn::Main},
    {"relaunch_app", RunsOn::Main},
    {"reveal_path", RunsOn::Main},
    {"pick_import_file", RunsOn::TaskPool},
    {"read_clipboard_text", RunsOn::Task},
    {"write_clipboard_text", RunsOn::Main},
    {"get_ai_statuses", RunsOn::Main},
    {"set_ai_monitor_enabled", RunsOn::TaskPool},
    {"dismiss_ai_tool", RunsOn::TaskPool},
    {"focus_ai_tool", RunsOn::Main},
    {"get_obs_url", RunsOn::Main},
    {"get_mcp_config", RunsOn::Main},
    {"sync_bridge_state", RunsOn::Main},
    {"set_bridge_privacy", RunsOn::Main},
    {"get_ai_quotas", RunsOn::TaskPool},
    {"save_ai_quota_item", RunsOn::TaskPool},
    {"delete_ai_quota_item", RunsOn::TaskPool},
    {"use_ai_reset_card", RunsOn::TaskPool},
    {"open_quota_widget", RunsOn::Task},
    {"set_quota_widget_options", RunsOn::Main},
    {"get_daily_ai_usage", RunsOn::TaskPool},
    {"save_zoma_card", RunsOn::Main},
    {"copy_zoma_card_image", RunsOn::Main},
    {"share_zoma_card", RunsOn::Main},
    {"save_and_reveal_zoma_card", RunsOn::Main},
    {"request_zoma_card_refresh", RunsOn::Main},
    {"get_zoma_widget_prefs", RunsOn::Main},
    {"set_zoma_widget_options", RunsOn::Main},
    {"open_both_desktop_widgets", RunsOn::Task},
    {"close_all_desktop_widgets", RunsOn::Main},
    {"open_zoma_widget", RunsOn::Task},
    {"open_zoma_card_window", RunsOn::Task},
    {"get_zoma_card_payload", RunsOn::Main},
    {"open_cursor_studio", RunsOn::Task},
    {"get_cursor_theme_status", RunsOn::Main},
    {"apply_cursor_pack", RunsOn::TaskPool},
    {"restore_system_cursors", RunsOn::TaskPool},
    {"check_for_update", RunsOn::Task},
    {"install_update", RunsOn::Task},
    {"get_updater_snapshot", RunsOn::Main},
    {"open_updater_window", RunsOn::Task},
    {"open_external_url", RunsOn::Main},
    {"get_autostart_state", RunsOn::TaskPool},
    {"set_autostart_enabled", RunsOn::TaskPool},
};

TEST(PageCommandCatalogue, HoldsExactlyTheSixtySixCommandsWithTheirThreads) {
    ASSERT_EQ(kExpected.size(), 66u);
    std::map<std::string, RunsOn> catalogue;
    for (const auto& entry : shell::page_command_catalogue()) {
        EXPECT_TRUE(catalogue.emplace(std::string(entry.name), entry.runs_on).second)
            << "listed twice: " << entry.name;
    }
    EXPECT_EQ(catalogue, kExpected);
}

TEST(PageCommandCatalogue, EveryRegisteredCommandIsACatalogueCommandOnItsThread) {
    RunningApp r;
    register_page_commands(r.app(), built_context());
    auto names = r.app().command_names();
    for (const auto& name : names) {
        if (name.starts_with("plugin:")) continue;
        auto expected = kExpected.find(name);
        ASSERT_NE(expected, kExpected.end()) << "not a page command: " << name;
        EXPECT_EQ(r.app().runs_on(name), expected->second) << name;
    }
    for (const char* core :
         {"quit_app", "switch_pet_skin", "get_app_version", "get_zoma_card_payload"})
        EXPECT_TRUE(r.app().runs_on(core).has_value()) << core;
    EXPECT_FALSE(shell::add_page_command(r.app(), "quit_app ", [](shell::CommandCall&) -> Reply {
                     return nullptr;
                 }).has_value());
}

std::string not_found(const std::string& name) {
    return "Command " + name + " not found";
}

TEST(PageCommandDispatch, AnswersLikeThePagesExpect) {
    RunningApp r;
    auto pending = std::make_shared<zoma_widget::PendingZomaCard>();
    r.app().manage(pending);
    register_page_commands(r.app(), built_context());
    r.start();

    struct Case {
        const char* what;
        std::string name;
        Json args;
        Reply expected;
        std::vector<std::string> pet_commands;  // `pet-command` payloads sent
        bool bytes = false;
    };
    auto failure = [](std::string text) { return Reply(std::unexpected(Json(std::move(text)))); };
    const std::vector<Case> cases = {
        {"letter case differs", "Quit_app", Json::object(), failure(not_found("Quit_app")), {}},
        {"trailing blank", "quit_app ", Json::object(), failure(not_found("quit_app ")), {}},
        {"version", "get_app_version", Json::object(), Reply(Json("1.6.11")), {}},
        {"extra keys ignored", "get_app_version", {{"mode", "x"}}, Reply(Json("1.6.11")), {}},
        {"arguments missing altogether", "get_app_version", Json(), Reply(Json("1.6.11")), {}},
        {"built-in skin",
         "switch_pet_skin",
         {{"skin", "capybara"}},
         Reply(nullptr),
         {"skin:capybara"}},
        {"every built-in skin",
         "switch_pet_skin",
         {{"skin", "hellokitty"}},
         Reply(nullptr),
         {"skin:hellokitty"}},
        {"skin in another case",
         "switch_pet_skin",
         {{"skin", "Capybara"}},
         failure("不支持的宠物皮肤: Capybara"),
         {}},
        {"user-made pet",
         "switch_pet_skin",
         {{"skin", "custom"}},
         failure("不支持的宠物皮肤: custom"),
         {}},
        {"skin missing",
         "switch_pet_skin",
         Json::object(),
         failure("invalid args `skin` for command `switch_pet_skin`: command switch_pet_skin "
                 "missing required key skin"),
         {}},
        {"skin null",
         "switch_pet_skin",
         {{"skin", nullptr}},
         failure(
             "invalid args `skin` for command `switch_pet_skin`: invalid type: null, expected a "
             "string"),
         {}},
        {"skin of the wrong type",
         "switch_pet_skin",
         {{"skin", 7}},
         failure("invalid args `skin` for command `switch_pet_skin`: invalid type: integer `7`, "
                 "expected a string"),
         {}},
        {"bytes payload",
         "switch_pet_skin",
         {{"skin", "cat"}},
         failure("invalid args `skin` for command `switch_pet_skin`: command switch_pet_skin "
                 "expected a value for key skin but the IPC call used a bytes payload"),
         {},
         true},
        {"no card yet", "get_zoma_card_payload", Json::object(), Reply(nullptr), {}},
    };
    for (const auto& c : cases) {
        r.backend().clear_events();
        EXPECT_EQ(r.invoke(c.name, c.args, c.bytes).reply, c.expected) << c.what;
        r.on_main([] {});
        std::vector<std::string> sent;
        for (const auto& e : r.backend().events()) {
            EXPECT_EQ(e.event, "pet-command") << c.what;
            EXPECT_EQ(e.label, "") << c.what;
            sent.push_back(e.payload.get<std::string>());
        }
        EXPECT_EQ(sent, c.pet_commands) << c.what;
    }

    std::unique_lock lock(pending->mutex);
    pending->card = zoma_widget::ZomaCard{"data:image/png;base64,AA",
                                          "Nimbalo-Report-2026-12-17.png",
                                          "2026-12-17",
                                          "summary",
                                          "",
                                          "dark",
                                          "1/3",
                                          "/tmp/c.png",
                                          std::nullopt};
    lock.unlock();
    auto card = r.invoke("get_zoma_card_payload").reply;
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(*card, Json({{"data_url", "data:image/png;base64,AA"},
                           {"filename", "Nimbalo-Report-2026-12-17.png"},
                           {"date", "2026-12-17"},
                           {"summary", "summary"},
                           {"caption", ""},
                           {"poster_theme", "dark"},
                           {"angle_label", "1/3"},
                           {"temp_path", "/tmp/c.png"},
                           {"saved_path", nullptr}}));
}

TEST(PageCommandDispatch, MissingManagedStateIsRejected) {
    RunningApp r;  // PendingZomaCard not registered
    register_page_commands(r.app(), built_context());
    r.start();
    EXPECT_EQ(r.invoke("get_zoma_card_payload").reply,
              Reply(std::unexpected(Json(
                  "state not managed for field `pending` on command `get_zoma_card_payload`. You "
                  "must call `.manage()` before using this command"))));
}

}  // namespace
}  // namespace nimbalo::app
