#include "updater/window.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/running_app.hpp"
#include "updater/check.hpp"

namespace nimbalo::updater {
namespace {

using shell::Json;

class UpdaterWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        pending = std::make_shared<PendingUpdate>();
        running.app().manage(pending);
        register_updater_window_commands(running.app());
        running.start();
    }
    int triggers() {
        int n = 0;
        for (const auto& e : running.backend().events())
            if (e.event == "updater-trigger") {
                EXPECT_EQ(e.label, "updater");
                ++n;
            }
        return n;
    }
    // Waits for the window the tray's task opens.
    std::optional<shell::headless::WindowRecord> window() {
        for (int i = 0; i < 1000; ++i) {
            if (auto w = running.backend().window("updater")) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    std::shared_ptr<PendingUpdate> pending;
    testing::RunningApp running;
};

TEST_F(UpdaterWindow, OpensOnceWithTheCheckWishAndTellsAnOpenWindowAgain) {
    struct Step {
        Json args;
        bool auto_check;
        int triggers;
    } steps[] = {
        {{{"autoCheck", false}}, false, 0},
        {Json::object(), true, 1},  // absent means true; the open window is told
        {{{"autoCheck", nullptr}}, true, 2},
    };
    for (const auto& step : steps) {
        auto reply = running.invoke("open_updater_window", step.args).reply;
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ(*reply, nullptr);
        std::lock_guard lock(pending->mutex);
        EXPECT_EQ(pending->auto_check, step.auto_check) << step.args;
    }
    auto w = running.backend().window("updater");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->def.url, "updater.html?autoCheck=0");  // as first built
    EXPECT_EQ(w->def.title, "Nimbalo 软件更新");
    EXPECT_EQ(w->size.width, 430);
    EXPECT_EQ(w->size.height, 320);
    EXPECT_FALSE(w->def.resizable);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(running.backend().window_labels().size(), 1u);
    EXPECT_EQ(triggers(), 2);
    EXPECT_EQ(running.backend().events().back().payload, (Json{{"autoCheck", true}}));
}

TEST_F(UpdaterWindow, TheTrayChecksUnlessAReleaseIsKnown) {
    for (bool available : {true, false}) {
        {
            std::lock_guard lock(pending->mutex);
            pending->last_info = UpdateInfo{available, "1.6.11", {}, {}, {}, "x"};
        }
        running.on_main([&] { running.backend().close_window("updater"); });
        running.on_main([&] { open_updater_from_tray(running.app()); });
        auto w = window();
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->def.url, available ? "updater.html?autoCheck=0" : "updater.html?autoCheck=1");
        std::lock_guard lock(pending->mutex);
        EXPECT_EQ(pending->auto_check, !available);
    }
}

}  // namespace
}  // namespace nimbalo::updater
