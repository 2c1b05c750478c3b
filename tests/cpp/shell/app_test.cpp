#include "shell/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

#include "support/running_app.hpp"

namespace nimbalo::shell {
namespace {

using testing::RunningApp;

struct Counter {
    int value = 0;
};

Command echo(std::string name, RunsOn runs_on) {
    return {std::move(name), runs_on, [](CommandCall& call) -> Reply { return call.args; }, {}};
}

TEST(App, ManagedStateKeepsTheFirstValueOfEachType) {
    RunningApp r;
    EXPECT_EQ(r.app().state<Counter>(), nullptr);
    r.app().manage(std::make_shared<Counter>(Counter{1}));
    r.app().manage(std::make_shared<Counter>(Counter{2}));
    ASSERT_NE(r.app().state<Counter>(), nullptr);
    EXPECT_EQ(r.app().state<Counter>()->value, 1);
    EXPECT_EQ(r.app().state<std::string>(), nullptr);
}

TEST(App, RoutesCallsAndRefusesWhatIsNotThere) {
    RunningApp r;
    r.app().add_command(echo("echo", RunsOn::Main));
    r.app().add_command(echo("plugin:window|show", RunsOn::Main));
    r.start();
    struct Case {
        std::string name;
        std::string window;
        Reply expected;
    };
    Json args = {{"a", 1}};
    std::vector<Case> cases = {
        {"echo", "main", args},
        {"Echo", "main", std::unexpected(Json("Command Echo not found"))},
        {"echo ", "main", std::unexpected(Json("Command echo  not found"))},
        // The default grant check allows no plugin command at all.
        {"plugin:window|show", "main", std::unexpected(Json("Command show not allowed by ACL"))},
        {"plugin:tray|new", "main", std::unexpected(Json("Command new not allowed by ACL"))},
    };
    for (const auto& c : cases) {
        auto reply = r.invoke(c.name, args, false, c.window).reply;
        EXPECT_EQ(reply, c.expected)
            << c.name << ": " << (reply ? reply->dump() : reply.error().dump());
    }

    r.app().set_grant_check(
        [](std::string_view window, std::string_view key) -> std::expected<void, std::string> {
            if (key.starts_with("plugin:nope|")) return std::unexpected("plugin nope not found");
            if (window == "main") return {};
            return std::unexpected("Command " + std::string(key) + " not allowed by ACL");
        });
    EXPECT_EQ(r.invoke("plugin:window|show", args, false, "main").reply, Reply(args));
    // Granted, but nothing serves it.
    EXPECT_EQ(r.invoke("plugin:window|hide", args, false, "main").reply,
              Reply(std::unexpected(Json("Command hide not found"))));
    EXPECT_EQ(r.invoke("plugin:nope|x", args, false, "main").reply,
              Reply(std::unexpected(Json("plugin nope not found"))));
    EXPECT_FALSE(r.invoke("plugin:window|show", args, false, "rogue").reply.has_value());
}

TEST(App, FailureRecordsReachThePageAsRecords) {
    RunningApp r;
    Json record = {{"code", "E_DENIED"}, {"message", "拒绝"}, {"messageEn", "denied"}};
    r.app().add_command({"deny",
                         RunsOn::TaskPool,
                         [record](CommandCall&) -> Reply { return std::unexpected(record); },
                         {}});
    r.start();
    EXPECT_EQ(r.invoke("deny").reply, Reply(std::unexpected(record)));
}

TEST(App, CommandsRunWhereTheyAreDeclared) {
    RunningApp r;
    auto where = [](std::string name, RunsOn runs_on) {
        return Command{std::move(name),
                       runs_on,
                       [](CommandCall& call) -> Reply { return call.app.on_main_thread(); },
                       {}};
    };
    r.app().add_command(where("main", RunsOn::Main));
    r.app().add_command(where("task", RunsOn::Task));
    r.app().add_command(where("pool", RunsOn::TaskPool));
    r.start();

    auto main = r.invoke("main");
    EXPECT_EQ(main.reply, Reply(true));
    EXPECT_EQ(main.answered_on, r.main_thread());
    for (std::string name : {"task", "pool"}) {
        auto off = r.invoke(name);
        EXPECT_EQ(off.reply, Reply(false)) << name;
        EXPECT_NE(off.answered_on, r.main_thread()) << name;
        EXPECT_NE(off.answered_on, std::this_thread::get_id()) << name;
    }
}

TEST(App, ThrowingBodiesBecomeFailureTexts) {
    RunningApp r;
    auto thrower = [](std::string name, RunsOn runs_on, std::string abnormal_end) {
        return Command{std::move(name), runs_on,
                       [](CommandCall&) -> Reply { throw std::runtime_error("disk on fire"); },
                       std::move(abnormal_end)};
    };
    r.app().add_command(thrower("main", RunsOn::Main, ""));
    r.app().add_command(thrower("task", RunsOn::Task, ""));
    r.app().add_command(thrower("pool", RunsOn::TaskPool, "文件选择任务异常: {}"));
    r.app().add_command(
        Command{"weird", RunsOn::Task, [](CommandCall&) -> Reply { throw 42; }, {}});
    r.start();
    EXPECT_EQ(r.invoke("main").reply, Reply(std::unexpected(Json("disk on fire"))));
    EXPECT_EQ(r.invoke("task").reply, Reply(std::unexpected(Json("disk on fire"))));
    EXPECT_EQ(r.invoke("pool").reply,
              Reply(std::unexpected(Json("文件选择任务异常: disk on fire"))));
    EXPECT_FALSE(r.invoke("weird").reply.has_value());
    // The loop is still alive.
    r.app().add_command(echo("echo", RunsOn::Main));
    EXPECT_EQ(r.invoke("echo", 7).reply, Reply(7));
}

TEST(App, TaskCommandsRunConcurrently) {
    // Two calls that each wait for the other only finish when both run at once.
    RunningApp r;
    auto arrived = std::make_shared<std::atomic<int>>(0);
    r.app().add_command(Command{"meet",
                                RunsOn::Task,
                                [arrived](CommandCall&) -> Reply {
                                    ++*arrived;
                                    auto until =
                                        std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                    while (*arrived < 2 && std::chrono::steady_clock::now() < until)
                                        std::this_thread::yield();
                                    return arrived->load() >= 2;
                                },
                                {}});
    r.start();
    auto other = std::async(std::launch::async, [&] { return r.invoke("meet"); });
    EXPECT_EQ(r.invoke("meet").reply, Reply(true));
    EXPECT_EQ(other.get().reply, Reply(true));
}

TEST(App, EventsFromAnyThreadArriveInOrder) {
    RunningApp r;
    r.start();
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) r.app().emit("tick", i);
        r.app().emit_to("main", "done", nullptr);
    });
    worker.join();
    r.on_main([] {});  // everything posted before this has run
    auto events = r.backend().events();
    ASSERT_EQ(events.size(), 51u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(events[i].label, "");
        EXPECT_EQ(events[i].event, "tick");
        EXPECT_EQ(events[i].payload, i);
    }
    EXPECT_EQ(events[50].label, "main");
    EXPECT_EQ(events[50].event, "done");
}

TEST(App, RunCreatesWindowsThenRunsSetupOnTheMainThread) {
    RunningApp r;
    std::thread::id setup_thread;
    bool window_existed = false;
    r.app().set_setup([&](App& app) -> std::expected<void, std::string> {
        setup_thread = std::this_thread::get_id();
        window_existed = app.backend().has_window("main");
        return {};
    });
    WindowDef main;
    main.label = "main";
    main.url = "index.html";
    r.start({main});
    r.on_main([] {});
    EXPECT_TRUE(window_existed);
    EXPECT_EQ(setup_thread, r.main_thread());
    EXPECT_EQ(r.stop(), 0);
}

TEST(App, SetupFailureOrDuplicateWindowEndsWith101) {
    {
        RunningApp r;
        r.app().set_setup(
            [](App&) -> std::expected<void, std::string> { return std::unexpected("no tray"); });
        r.start();
        EXPECT_EQ(r.join(), 101);
    }
    {
        RunningApp r;
        WindowDef w;
        w.label = "main";
        r.start({w, w});
        EXPECT_EQ(r.join(), 101);
    }
}

TEST(App, WindowEventsReachTheHookOnTheMainThread) {
    RunningApp r;
    std::vector<std::pair<std::string, WindowEventKind>> seen;
    r.app().on_window_event([&](App& app, const WindowEvent& e) {
        EXPECT_TRUE(app.on_main_thread());
        seen.emplace_back(e.label, e.kind);
    });
    WindowDef w;
    w.label = "main";
    r.start({w});
    r.on_main([&] {
        r.app().backend().set_position("main", {10, 20});
        r.app().backend().set_size("main", {300, 200});
        r.app().backend().set_position("nowhere", {1, 1});
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("main"), WindowEventKind::Moved));
    EXPECT_EQ(seen[1], std::make_pair(std::string("main"), WindowEventKind::Resized));
    EXPECT_EQ(r.backend().window("main")->position.x, 10);
}

}  // namespace
}  // namespace nimbalo::shell
