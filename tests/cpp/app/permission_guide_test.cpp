#include "app/permission_guide.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "app/pet_menu.hpp"
#include "app/setup.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::app {
namespace {

using namespace std::chrono_literals;
using shell::Json;
using shell::Reply;

Reply failure(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

// The outside world as the guide's commands see it.
struct FakeSystem {
    std::mutex lock;
    std::vector<std::string> calls;  // "ensure", "granted", "spawn <argv0>", "exit"
    bool granted = false;
    std::optional<std::string> program = "/opt/nimbalo/nimbalo";

    void note(std::string what) {
        std::lock_guard hold(lock);
        calls.push_back(std::move(what));
    }
    std::vector<std::string> seen() {
        std::lock_guard hold(lock);
        return calls;
    }
    GuideLinks links() {
        GuideLinks l;
        l.ensure_input_tap = [this] { note("ensure"); };
        l.input_permission_granted = [this] {
            note("granted");
            return granted;
        };
        l.spawn = [this](const std::vector<std::string>& argv) -> std::expected<void, std::string> {
            std::string line = "spawn";
            for (const auto& a : argv) line += " " + a;
            note(line);
            return {};
        };
        l.own_program = [this] { return program; };
        l.request_exit = [this](shell::App&) { note("exit"); };
        return l;
    }
};

shell::WindowDef pet_window(double x) {
    shell::WindowDef def;
    def.label = "main";
    def.url = "index.html";
    def.width = 440;
    def.height = 636;
    def.position = shell::LogicalPosition{x, 200};
    return def;
}

class GuideCommands : public ::testing::Test {
  protected:
    void SetUp() override { started_silently = false; }
    void TearDown() override { started_silently = false; }
    void start(double pet_x = 1000) {
        register_permission_guide_commands(running.app(), system.links());
        shell::Monitor m;
        m.size = m.work_size = {1440, 900};
        running.backend().set_monitors({m});
        running.start({pet_window(pet_x)});
    }
    Reply call(const std::string& name, Json args = Json::object()) {
        return running.invoke(name, std::move(args)).reply;
    }
    std::optional<shell::headless::WindowRecord> guide() {
        return running.backend().window("perm-guide");
    }

    FakeSystem system;
    testing::RunningApp running;
};

TEST_F(GuideCommands, SilentStartKeepsTheGuideClosedUntilTheUserAsks) {
    struct Step {
        const char* what;
        Json args;
        bool shown;
        bool silent_after;
    };
    start();
    started_silently = true;
    const std::vector<Step> steps = {
        {"automatic call, no argument", Json::object(), false, true},
        {"automatic call, false", {{"interactive", false}}, false, true},
        {"automatic call, null", {{"interactive", nullptr}}, false, true},
        {"the user asks", {{"interactive", true}}, true, false},
        {"automatic calls open it from then on", Json::object(), true, false},
    };
    for (const auto& s : steps) {
        if (guide()) {
            ASSERT_EQ(call("close_permission_guide"), Reply(nullptr)) << s.what;
        }
        ASSERT_EQ(call("open_permission_guide", s.args), Reply(nullptr)) << s.what;
        EXPECT_EQ(guide() && guide()->visible, s.shown) << s.what;
        EXPECT_EQ(started_silently.load(), s.silent_after) << s.what;
    }
    EXPECT_EQ(call("open_permission_guide", {{"interactive", "yes"}}),
              failure("invalid args `interactive` for command `open_permission_guide`: invalid "
                      "type: string \"yes\", expected a boolean"));
}

TEST_F(GuideCommands, CardOpensBesideThePetWithoutTakingTheFocus) {
    struct Row {
        const char* what;
        double pet_x;
        double guide_x;
    };
    for (Row r : {Row{"pet at the right edge: 12 points to its left", 1000, 636},
                  Row{"pet at the left edge: 12 points to its right", 0, 452}}) {
        testing::RunningApp app;
        register_permission_guide_commands(app.app(), system.links());
        shell::Monitor m;
        m.size = m.work_size = {1440, 900};
        app.backend().set_monitors({m});
        app.start({pet_window(r.pet_x)});
        ASSERT_EQ(app.invoke("open_permission_guide").reply, Reply(nullptr)) << r.what;
        auto w = app.backend().window("perm-guide");
        ASSERT_TRUE(w) << r.what;
        EXPECT_EQ(w->def.url, "perm-guide.html");
        EXPECT_EQ(w->def.title, "Nimbalo · 权限引导");
        EXPECT_FALSE(w->def.focus);
        EXPECT_FALSE(w->def.decorations);
        EXPECT_TRUE(w->def.transparent);
        EXPECT_FALSE(w->def.gpu);
        EXPECT_TRUE(w->def.always_on_top);
        EXPECT_EQ(w->size.width, 352);
        EXPECT_EQ(w->size.height, 292);
        EXPECT_EQ(w->position.x, r.guide_x) << r.what;
        EXPECT_EQ(w->position.y, 536) << r.what;  // 8 above the pet's bottom edge (836)
        EXPECT_TRUE(w->visible);
        EXPECT_FALSE(w->focused);
        EXPECT_EQ(w->focus_requests, 0);
    }
}

TEST_F(GuideCommands, HiddenCardComesBackResizedAndStillUnfocused) {
    start();
    ASSERT_EQ(call("open_permission_guide"), Reply(nullptr));
    ASSERT_EQ(call("close_permission_guide"), Reply(nullptr));
    EXPECT_FALSE(guide()->visible);
    running.on_main([this] { running.backend().set_size("perm-guide", {10, 10}); });
    ASSERT_EQ(call("open_permission_guide"), Reply(nullptr));
    EXPECT_TRUE(guide()->visible);
    EXPECT_EQ(guide()->size.width, 352);
    EXPECT_EQ(guide()->size.height, 292);
    EXPECT_EQ(guide()->focus_requests, 0);
    EXPECT_EQ(guide()->unminimize_requests, 0);
}

TEST_F(GuideCommands, OpeningTheMenuHidesTheGuide) {
    register_pet_menu_commands(running.app());
    start();
    ASSERT_EQ(call("open_permission_guide"), Reply(nullptr));
    ASSERT_EQ(call("open_pet_menu", {{"state", Json::object()}}), Reply(nullptr));
    EXPECT_FALSE(guide()->visible);
    EXPECT_TRUE(running.backend().window("pet-menu")->visible);
}

TEST_F(GuideCommands, TwoOpensAtOnceBuildOneCard) {
    start();
    std::promise<void> release;
    auto held = release.get_future().share();
    running.app().post_to_main([held] { held.wait(); });
    auto first = std::async(std::launch::async, [this] { return call("open_permission_guide"); });
    auto second = std::async(std::launch::async, [this] { return call("open_permission_guide"); });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    EXPECT_EQ(first.get(), Reply(nullptr));
    EXPECT_EQ(second.get(), Reply(nullptr));
    auto labels = running.backend().window_labels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "perm-guide"), 1);
    EXPECT_TRUE(guide()->visible);
}

TEST_F(GuideCommands, CheckStartsTheTapThenAsksThePermission) {
    start();
    for (bool granted : {false, true}) {
        system.granted = granted;
        EXPECT_EQ(call("accessibility_trusted"), Reply(granted));
    }
    EXPECT_EQ(system.seen(), (std::vector<std::string>{"ensure", "granted", "ensure", "granted"}));
}

TEST_F(GuideCommands, RelaunchStartsOneNewInstanceThenExits) {
    start();
    ASSERT_EQ(call("relaunch_app"), Reply(nullptr));
    EXPECT_EQ(system.seen(), (std::vector<std::string>{"spawn /opt/nimbalo/nimbalo", "exit"}));
}

TEST_F(GuideCommands, SettingsOpenNothingOnX11AndTheProgramIsRevealed) {
    start();
    ASSERT_EQ(call("open_accessibility_settings"), Reply(nullptr));
    std::this_thread::sleep_for(500ms);  // nothing is started later either
    EXPECT_TRUE(system.seen().empty());
    EXPECT_TRUE(running.backend().revealed().empty());

    ASSERT_EQ(call("reveal_app_in_finder"), Reply(nullptr));
    // The program file may be gone (a fake path here): the reveal is skipped, not reported.
    EXPECT_TRUE(running.backend().revealed().empty());
    testing::TempDir dir;
    system.program = dir.write("Nimbalo.AppImage", "x").string();
    ASSERT_EQ(call("reveal_app_in_finder"), Reply(nullptr));
    EXPECT_EQ(running.backend().revealed(), std::vector<std::string>{*system.program});
}

TEST_F(GuideCommands, RevealPathShowsWhatExistsAndReportsTheRest) {
    start();
    testing::TempDir dir;
    auto file = dir.write("card one.png", "png");
    struct Row {
        const char* what;
        Json args;
        Reply expected;
        std::optional<std::string> refused;
    };
    const std::vector<Row> rows = {
        {"a file with a space", {{"path", file.string()}}, Reply(nullptr), std::nullopt},
        {"a folder", {{"path", dir.path().string()}}, Reply(nullptr), std::nullopt},
        {"nothing there",
         {{"path", (dir / "missing.png").string()}},
         failure("file not found"),
         std::nullopt},
        {"empty path", {{"path", ""}}, failure("file not found"), std::nullopt},
        {"the desktop cannot be asked",
         {{"path", file.string()}},
         failure("xdg-open: not found"),
         "xdg-open: not found"},
        {"no path", Json::object(),
         failure("invalid args `path` for command `reveal_path`: command reveal_path missing "
                 "required key path"),
         std::nullopt},
    };
    for (const auto& r : rows) {
        running.backend().refuse_reveal(r.refused);
        EXPECT_EQ(call("reveal_path", r.args), r.expected) << r.what;
    }
    EXPECT_EQ(running.backend().revealed(),
              (std::vector<std::string>{file.string(), dir.path().string()}));
}

}  // namespace
}  // namespace nimbalo::app
