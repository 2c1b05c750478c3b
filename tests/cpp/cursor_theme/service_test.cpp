#include "cursor_theme/service.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "cursor_theme/change_mark.hpp"
#include "cursor_theme/fake/fake_registry.hpp"
#include "cursor_theme/names.hpp"
#include "cursor_theme/png_fixture.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::cursor_theme {
namespace {

CursorImages one_frame(std::uint32_t pixel) {
    return {CursorFrame{24, 1, 1, 0, 0, 0, {pixel}}};
}

const char* const kStateIds[] = {
    "normal",      "help",        "working",  "busy",       "precision", "text",
    "handwriting", "unavailable", "vertical", "horizontal", "diagonal1", "diagonal2",
    "move",        "alternate",   "link",     "pin",        "person"};

// A pack whose every frame is one colour (RGBA bytes), its 1x strips `size` pixels wide.
CursorPackPayload pack(std::uint32_t rgba, std::string id = "capybara", std::uint32_t size = 32) {
    CursorPackPayload p;
    p.packId = id;
    p.packName = "水豚噜噜";
    p.sizeId = "md";
    p.sizePx = size;
    p.frameCount = 2;
    p.frameDurationMs = 135;
    const std::string strip = testing::base64(testing::rgba_strip(size, {rgba, rgba}));
    for (const char* state : kStateIds) {
        CursorStateInput s;
        s.id = state;
        s.winKey = "Arrow";
        s.strip1xPng = strip;
        p.states.push_back(s);
    }
    return p;
}

constexpr std::uint32_t kPackA = 0xff0000ffu, kPackB = 0x00ff00ffu;  // red, green
constexpr std::uint32_t kShownA = 0xffff0000u, kShownB = 0xff00ff00u;

struct Fixture {
    testing::TempDir dir;
    std::shared_ptr<FakeCursorWorld> world = std::make_shared<FakeCursorWorld>();
    std::mutex lock;
    std::vector<CursorStatus> events;
    int taps = 0;
    std::unique_ptr<CursorThemeService> service;

    explicit Fixture(std::optional<std::filesystem::path> data = std::nullopt) {
        std::uint32_t n = 1;
        for (auto name : backup_cursor_names()) {
            world->user[std::string(name)] = one_frame(0xff000000u | n++);
        }
        world->screen = world->user;
        CursorThemeLinks links;
        links.data_dir = data ? *data : dir / "data";
        links.open_registry =
            [w = world]() -> std::expected<std::unique_ptr<CursorRegistry>, std::string> {
            return std::make_unique<FakeCursorRegistry>(w);
        };
        links.ensure_input_tap = [this] {
            std::lock_guard g(lock);
            ++taps;
        };
        links.emit = [this](const CursorStatus& s) {
            std::lock_guard g(lock);
            events.push_back(s);
        };
        links.now_seconds = [] { return std::uint64_t{1760000000}; };
        service = std::make_unique<CursorThemeService>(std::move(links));
    }

    std::uint32_t shown(std::string_view name) {
        std::lock_guard g(world->lock);
        auto it = world->screen.find(name);
        return it == world->screen.end() ? 0 : it->second.front().pixels.front();
    }
    // Every backup holds the user's own image of its name.
    bool backups_are_the_users() {
        std::lock_guard g(world->lock);
        for (const auto& [name, images] : world->backups)
            if (images != world->user[name]) return false;
        return true;
    }
    std::size_t backup_count() {
        std::lock_guard g(world->lock);
        return world->backups.size();
    }
    bool file_exists() { return std::filesystem::exists(dir / "data" / kCursorStateFile); }
};

TEST(CursorService, BackupAndRestoreTable) {
    const std::size_t all = backup_cursor_names().size();
    struct Row {
        const char* name;
        std::function<void(Fixture&)> before;  // after the first apply's preparation
        std::function<void(Fixture&)> act;     // applies and restores
        std::size_t backups_after_apply;
        std::vector<std::string> backups_after_restore;
    };
    auto apply_restore = [](Fixture& f) {
        ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackA)));
        EXPECT_EQ(f.shown("left_ptr"), kShownA);
        EXPECT_EQ(f.shown("xterm"), kShownA);
    };
    const Row rows[] = {
        {"first apply backs up every user cursor", [](Fixture&) {}, apply_restore, all, {}},
        {"a second apply keeps the first backups",
         [](Fixture&) {},
         [](Fixture& f) {
             ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackA)));
             ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackB, "usagi")));
             EXPECT_EQ(f.shown("left_ptr"), kShownB);
         },
         all,
         {}},
        {"the arrow's backup stands for the set",
         [](Fixture& f) { f.world->backups["left_ptr"] = f.world->user["left_ptr"]; },
         apply_restore,
         1,
         {}},
        {"a name the user's theme lacks gets no backup",
         [](Fixture& f) {
             f.world->user.erase("help");
             f.world->screen.erase("help");
         },
         apply_restore,
         all - 1,
         {}},
        {"a backup that cannot be read is kept",
         [](Fixture& f) { f.world->failing_backup_copy.insert("xterm"); },
         apply_restore,
         all,
         {"xterm"}},
        {"a backup that cannot be put back is kept",
         [](Fixture& f) { f.world->failing_register.insert("wait"); },
         apply_restore,
         all,
         {"wait"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        r.before(f);
        r.act(f);
        EXPECT_EQ(f.backup_count(), r.backups_after_apply);
        EXPECT_TRUE(f.backups_are_the_users());

        auto restored = restore_cursor_registry(*f.service);
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_FALSE(restored->active);
        EXPECT_EQ(f.world->resets, 1);
        std::vector<std::string> left;
        for (const auto& [name, images] : f.world->backups) left.push_back(name);
        EXPECT_EQ(left, r.backups_after_restore);
        EXPECT_EQ(f.shown("left_ptr"), f.world->user["left_ptr"].front().pixels.front());
        ASSERT_FALSE(f.events.empty());
        EXPECT_FALSE(f.events.back().active);
        EXPECT_FALSE(read_cursor_state(f.dir / "data").active);
    }
}

TEST(CursorService, RestoreWithoutBackupsStillResetsAndRecords) {
    Fixture f;
    auto restored = restore_cursor_registry(*f.service);
    ASSERT_TRUE(restored);
    EXPECT_EQ(cursor_status_to_json(*restored),
              R"({"active":false,"packId":null,"packName":null,"sizeId":null,"sizePx":null,)"
              R"("appliedAt":null,"platform":"linux","supported":true})");
    EXPECT_EQ(f.world->resets, 1);
    EXPECT_EQ(f.taps, 1);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_TRUE(f.file_exists());
}

TEST(CursorService, ApplyRecordsThePackAsSent) {
    Fixture f;
    CursorPackPayload p = pack(kPackA, "capybara", 200);  // registered at 128, recorded as sent
    auto applied = apply_cursor_pack_task(*f.service, p);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(applied->active);
    EXPECT_EQ(applied->sizePx, 200u);
    EXPECT_EQ(applied->appliedAt, 1760000000u);
    EXPECT_EQ(f.world->activations, 1);
    EXPECT_EQ(f.world->screen["left_ptr"].front().nominal_size, 128u);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_EQ(f.events[0], *applied);
    EXPECT_EQ(f.taps, 1);
}

TEST(CursorService, FailedApplyChangesNothing) {
    struct Row {
        const char* name;
        std::function<void(CursorPackPayload&)> change;
        std::string text;
    };
    const Row rows[] = {
        {"no states", [](CursorPackPayload& p) { p.states.clear(); }, "指针状态列表不能为空"},
        {"the ninth state has no strip",
         [](CursorPackPayload& p) { p.states[8].strip1xPng.reset(); },
         "状态 vertical 缺少 macOS 精灵图数据"},
        {"the last state is not Base64",
         [](CursorPackPayload& p) { p.states.back().strip1xPng = "a b="; },
         "PNG Base64 解码失败: invalid character at offset 1"},
        {"a strip is not a PNG",
         [](CursorPackPayload& p) { p.states[3].strip1xPng = testing::base64("not a png"); },
         "无法解析 PNG 图像源"},
        {"a strip wider than the size",
         [](CursorPackPayload& p) {
             p.states[5].strip1xPng = testing::base64(testing::rgba_strip(128, {kPackA}));
         },
         "状态 text 的精灵图宽 128px，应为 32px"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        CursorPackPayload p = pack(kPackA);
        r.change(p);
        auto applied = apply_cursor_pack_task(*f.service, p);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), r.text);
        EXPECT_EQ(f.backup_count(), 0u);
        EXPECT_EQ(f.world->screen, f.world->user);
        EXPECT_TRUE(f.events.empty());
        EXPECT_FALSE(f.file_exists());
    }
}

TEST(CursorService, AnApplyThatRegistersNothingChangesNothing) {
    struct Row {
        const char* name;
        std::function<void(Fixture&, CursorPackPayload&)> change;
    };
    const Row rows[] = {
        {"states outside the table",
         [](Fixture&, CursorPackPayload& p) {
             for (auto& s : p.states) s.id = s.id == "normal" ? "Normal" : "pin";
         }},
        {"every registration refused",
         [](Fixture& f, CursorPackPayload&) {
             for (auto name : backup_cursor_names()) f.world->failing_register.insert(std::string(name));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        CursorPackPayload p = pack(kPackA);
        r.change(f, p);
        auto applied = apply_cursor_pack_task(*f.service, p);
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), "未能注册任何系统指针");
        EXPECT_EQ(f.world->screen, f.world->user);
        EXPECT_EQ(f.backup_count(), 0u);
        EXPECT_EQ(f.world->activations, 0) << "the desktop's theme setting stays";
        EXPECT_EQ(f.world->remembered, f.world->forgotten);
        EXPECT_TRUE(f.events.empty());
        EXPECT_FALSE(f.file_exists());
    }
}

TEST(CursorService, WithoutARegistryNothingHappens) {
    Fixture f;
    CursorThemeLinks links = f.service->links();
    links.open_registry = nullptr;
    CursorThemeService bare(links);
    auto applied = apply_cursor_pack_task(bare, pack(kPackA));
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), kNoRegistry);
    auto restored = restore_cursor_registry(bare);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), kNoRegistry);
    EXPECT_TRUE(f.events.empty());
    EXPECT_FALSE(f.file_exists());
}

TEST(CursorService, AStateFileThatCannotBeWrittenIsLoggedAndFailsNothing) {
    testing::TempDir other;
    Fixture f(other.write("not-a-folder", "x"));
    ::testing::internal::CaptureStderr();
    auto applied = apply_cursor_pack_task(*f.service, pack(kPackA));
    auto restored = restore_cursor_registry(*f.service);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(applied->active) << "the reply tells what is on screen";
    EXPECT_EQ(applied->packId, "capybara");
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_FALSE(restored->active);
    EXPECT_EQ(f.shown("left_ptr"), f.world->user["left_ptr"].front().pixels.front());
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_TRUE(f.events[0].active);
    EXPECT_FALSE(f.events[1].active);
    EXPECT_NE(log.find("[cursor] state file not written: "), std::string::npos) << log;
}

TEST(CursorService, OverlappingAppliesAndRestoresNeverBackUpAPack) {
    Fixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 6; ++i) (void)apply_cursor_pack_task(*f.service, pack(kPackA));
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 6; ++i) {
                (void)restore_cursor_registry(*f.service);
                EXPECT_TRUE(f.backups_are_the_users());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(f.backups_are_the_users());
    // The screen and the file agree: both show what the last finished task left.
    CursorStatus status = read_cursor_state(f.dir / "data");
    if (status.active) {
        EXPECT_EQ(f.shown("left_ptr"), kShownA);
    } else {
        EXPECT_EQ(f.shown("left_ptr"), f.world->user["left_ptr"].front().pixels.front());
    }
    EXPECT_EQ(f.events.back(), status);
}

// A registry whose process ends (or whose task breaks off) at its n-th registration.
class InterruptedRegistry : public FakeCursorRegistry {
  public:
    InterruptedRegistry(std::shared_ptr<FakeCursorWorld> world, int at,
                        std::function<void()> interrupt)
        : FakeCursorRegistry(std::move(world)), at_(at), interrupt_(std::move(interrupt)) {}
    std::expected<void, std::string> register_cursor(std::string_view name,
                                                     const CursorImages& images,
                                                     bool instant) override {
        if (++count_ == at_) interrupt_();
        return FakeCursorRegistry::register_cursor(name, images, instant);
    }

  private:
    int at_, count_ = 0;
    std::function<void()> interrupt_;
};

// The service of `f` with registries that are interrupted at their n-th registration.
CursorThemeService interrupted_service(Fixture& f, int at, std::function<void()> interrupt) {
    CursorThemeLinks links = f.service->links();
    links.open_registry =
        [w = f.world, at,
         interrupt]() -> std::expected<std::unique_ptr<CursorRegistry>, std::string> {
        return std::make_unique<InterruptedRegistry>(w, at, interrupt);
    };
    return CursorThemeService(std::move(links));
}

// Runs `task` in a child process; its end as waitpid gives it.
int in_child(const std::function<void()>& task) {
    pid_t pid = ::fork();
    if (pid == 0) {
        task();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void kill_self() {
    ::raise(SIGKILL);
}

TEST(CursorService, AChangeLeftUnfinishedIsRestoredAtTheNextStart) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> earlier_run;
        bool restored;  // by the next start
    };
    const Row rows[] = {
        {"an apply killed after two registrations",
         [](Fixture& f) {
             int end = in_child([&] {
                 auto s = interrupted_service(f, 3, kill_self);
                 (void)apply_cursor_pack_task(s, pack(kPackA));
             });
             ASSERT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL) << end;
             // The display server keeps showing what the killed process registered.
             std::lock_guard g(f.world->lock);
             for (auto name : {"left_ptr", "default"}) f.world->screen[name] = one_frame(kShownA);
         },
         true},
        {"an apply broken off by a failure it did not expect",
         [](Fixture& f) {
             auto s = interrupted_service(f, 3, [] { throw std::runtime_error("broken off"); });
             EXPECT_THROW((void)apply_cursor_pack_task(s, pack(kPackA)), std::runtime_error);
             EXPECT_EQ(f.shown("left_ptr"), kShownA);
             EXPECT_NE(f.backup_count(), 0u);
         },
         true},
        {"a restore killed half-way, the pack's state still in the file",
         [](Fixture& f) {
             ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackA)));
             int end = in_child([&] {
                 auto s = interrupted_service(f, 2, kill_self);
                 (void)restore_cursor_registry(s);
             });
             ASSERT_TRUE(WIFSIGNALED(end) && WTERMSIG(end) == SIGKILL) << end;
         },
         true},
        {"a finished apply",
         [](Fixture& f) { ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackA))); }, false},
        {"a finished restore",
         [](Fixture& f) {
             ASSERT_TRUE(apply_cursor_pack_task(*f.service, pack(kPackA)));
             ASSERT_TRUE(restore_cursor_registry(*f.service));
         },
         false},
        {"an apply that failed before changing anything",
         [](Fixture& f) {
             CursorPackPayload p = pack(kPackA);
             p.states.back().strip1xPng = "a b=";
             ASSERT_FALSE(apply_cursor_pack_task(*f.service, p));
         },
         false},
        {"no earlier run", [](Fixture&) {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        r.earlier_run(f);
        const CursorStatus recorded = read_cursor_state(f.dir / "data");
        const int resets = f.world->resets;
        f.events.clear();

        CursorThemeService next(f.service->links());
        ::testing::internal::CaptureStderr();
        restore_unfinished_change(next);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(std::filesystem::exists(f.dir / "data" / kChangeMarkFile));
        if (r.restored) {
            EXPECT_EQ(f.world->resets, resets + 1);
            EXPECT_EQ(f.world->screen, f.world->user);
            EXPECT_EQ(f.backup_count(), 0u);
            EXPECT_FALSE(read_cursor_state(f.dir / "data").active);
            ASSERT_EQ(f.events.size(), 1u);
            EXPECT_FALSE(f.events[0].active);
            EXPECT_NE(log.find("[cursor] a change of the cursors did not finish"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(f.world->resets, resets);
            EXPECT_EQ(read_cursor_state(f.dir / "data"), recorded);
            EXPECT_TRUE(f.events.empty());
            EXPECT_EQ(log, "");
        }
    }
}

TEST(CursorService, AStartWithoutADisplayLeavesTheUnfinishedChangeToTheNext) {
    Fixture f;
    auto s = interrupted_service(f, 3, [] { throw std::runtime_error("broken off"); });
    EXPECT_THROW((void)apply_cursor_pack_task(s, pack(kPackA)), std::runtime_error);

    CursorThemeLinks bare = f.service->links();
    bare.open_registry = nullptr;
    CursorThemeService without_display(bare);
    ::testing::internal::CaptureStderr();
    restore_unfinished_change(without_display);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string("[cursor] the cursors could not be put back: ") + kNoRegistry),
              std::string::npos)
        << log;
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "data" / kChangeMarkFile));

    CursorThemeService with_display(f.service->links());
    ::testing::internal::CaptureStderr();
    restore_unfinished_change(with_display);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.world->screen, f.world->user);
    ASSERT_EQ(f.events.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "data" / kChangeMarkFile));
}

TEST(CursorService, AChangeUnderWayInAnotherProcessIsLeftAlone) {
    Fixture f;
    int reached[2], go_on[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        auto s = interrupted_service(f, 3, [&] {
            char c = 'x';
            (void)!::write(reached[1], &c, 1);
            (void)!::read(go_on[0], &c, 1);
        });
        ::_exit(apply_cursor_pack_task(s, pack(kPackA)) ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(reached[0], &c, 1), 1);

    // Another instance starting now finds the change held by its process.
    CursorThemeService other(f.service->links());
    restore_unfinished_change(other);
    EXPECT_EQ(f.world->resets, 0);
    EXPECT_TRUE(f.events.empty());
    EXPECT_TRUE(std::filesystem::exists(f.dir / "data" / kChangeMarkFile));

    ASSERT_EQ(::write(go_on[1], &c, 1), 1);
    int end = 0;
    ::waitpid(pid, &end, 0);
    EXPECT_TRUE(WIFEXITED(end) && WEXITSTATUS(end) == 0) << end;
    EXPECT_FALSE(std::filesystem::exists(f.dir / "data" / kChangeMarkFile));
    EXPECT_TRUE(read_cursor_state(f.dir / "data").active);
    restore_unfinished_change(other);
    EXPECT_EQ(f.world->resets, 0);
    for (int fd : {reached[0], reached[1], go_on[0], go_on[1]}) ::close(fd);
}

}  // namespace
}  // namespace nimbalo::cursor_theme
