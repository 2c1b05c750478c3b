#include "autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/tray.hpp"
#include "common/fs.hpp"
#include "config/app_context.hpp"
#include "shell/autostart_plugin.hpp"
#include "shell/desktop_entry.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::autostart {
namespace {

using shell::AutostartLauncher;
using shell::Json;
using testing::RunningApp;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kProgram = "/opt/My Apps/nimbalo";

std::string read(const std::filesystem::path& p) {
    auto text = read_file(p);
    return text ? *text : "<missing>";
}

TEST(Autostart, EntryPathFollowsXdgConfigHome) {
    struct Row {
        const char* xdg;
        std::string expected;
    };
    const Row rows[] = {
        {"/x/cfg", "/x/cfg/autostart/dev.pixel.nimbalo.desktop"},
        {"relative/cfg", "/home/someone/.config/autostart/dev.pixel.nimbalo.desktop"},
        {"", "/home/someone/.config/autostart/dev.pixel.nimbalo.desktop"},
        {nullptr, "/home/someone/.config/autostart/dev.pixel.nimbalo.desktop"},
    };
    ScopedEnv home("HOME", "/home/someone");
    for (const Row& r : rows) {
        ScopedEnv xdg("XDG_CONFIG_HOME", r.xdg);
        auto path = shell::autostart_entry_path("dev.pixel.nimbalo");
        ASSERT_TRUE(path) << (r.xdg ? r.xdg : "unset");
        EXPECT_EQ(path->string(), r.expected) << (r.xdg ? r.xdg : "unset");
    }
}

const config::AppContext& built_context() {
    static const config::AppContext context = *config::build_app_context();
    return context;
}

TEST(Autostart, AProgramPathThatIsNotUtf8IsNeverWrittenIntoAnEntry) {
    TempDir dir;
    auto entry = dir / "autostart/dev.pixel.nimbalo.desktop";
    AutostartLauncher launcher(entry, "/opt/\xff\xfe/nimbalo", "Nimbalo");
    auto done = launcher.enable();
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().starts_with("the program path is not UTF-8")) << done.error();
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(Autostart, TheEntryStartsThisProgramNotAnAppImageItInherited) {
    TempDir dir;
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    struct Row {
        const char* what;
        const char* appdir;
        std::string program;
    };
    const std::string foreign_mount = (dir / "mount_Editor").string();
    const std::string above = std::filesystem::path(exe).parent_path().parent_path().string();
    const Row rows[] = {
        {"started from another AppImage's terminal", foreign_mount.c_str(), exe},
        {"an AppImage variable without a mount", nullptr, exe},
        {"the root as the AppImage's mount", "/", exe},
        {"a plain folder above this program as the AppImage's mount", above.c_str(), exe},
    };
    for (const Row& r : rows) {
        ScopedEnv appimage("APPIMAGE", "/bin/sh");
        ScopedEnv appdir("APPDIR", r.appdir);
        RunningApp running;
        shell::add_autostart_plugin(running.app(), "dev.pixel.nimbalo", "Nimbalo");
        auto launcher = running.app().state<AutostartLauncher>();
        ASSERT_NE(launcher, nullptr) << r.what;
        ASSERT_TRUE(launcher->enable()) << r.what;
        auto exec = shell::desktop_entry::value(read(launcher->entry_path()), "Exec");
        EXPECT_EQ(exec, shell::desktop_entry::exec_argument(r.program) + " --autostart") << r.what;
    }
}

// An app on the headless backend with the launcher on a temporary config folder, the tray, and
// the page commands as the application registers them. The launcher's program is a fixed path
// outside any temporary folder by default (`program` relative: inside the fixture's folder), so
// that where the tests themselves were built does not matter.
struct Fixture {
    TempDir dir;
    std::filesystem::path entry = dir / "config/autostart/dev.pixel.nimbalo.desktop";
    // the entries of the name in two system folders ($XDG_CONFIG_DIRS), none written by default
    std::vector<std::filesystem::path> system = {dir / "xdg/autostart/dev.pixel.nimbalo.desktop",
                                                 dir / "etc/autostart/dev.pixel.nimbalo.desktop"};
    RunningApp running;

    explicit Fixture(bool with_launcher = true, const std::string& program = kProgram) {
        const std::string path = program.starts_with('/') ? program : (dir / program).string();
        if (with_launcher)
            running.app().manage(
                std::make_shared<AutostartLauncher>(entry, path, "Nimbalo", system));
        auto tray = std::make_shared<app::TrayUiState>();
        tray->present = true;
        running.app().manage(tray);
        running.backend().set_tray(app::build_tray_def("1.0.0", false));
        app::register_page_commands(running.app(), built_context());
        running.start();
    }

    // Every event sent so far has been recorded once the main queue went past this point.
    std::vector<shell::headless::EventRecord> events_named(const std::string& name) {
        running.on_main([] {});
        std::vector<shell::headless::EventRecord> out;
        for (auto& e : running.backend().events())
            if (e.event == name) out.push_back(e);
        return out;
    }

    std::optional<bool> tray_checked() {
        running.on_main([] {});
        std::optional<bool> checked;
        for (const auto& c : running.backend().tray().changes)
            if (c.id == "toggle:autostart" && c.kind == shell::headless::MenuChange::Kind::Checked)
                checked = c.flag;
        return checked;
    }

    // The launch-at-login entry as the tray shows it now: text, whether it takes clicks.
    std::pair<std::string, bool> tray_entry() {
        running.on_main([] {});
        std::pair<std::string, bool> entry{"", true};
        for (const auto& c : running.backend().tray().changes) {
            if (c.id != "toggle:autostart") continue;
            if (c.kind == shell::headless::MenuChange::Kind::Text) entry.first = c.text;
            if (c.kind == shell::headless::MenuChange::Kind::Enabled) entry.second = c.flag;
        }
        return entry;
    }

    shell::Reply set_enabled(bool enabled) {
        running.backend().clear_events();
        return running.invoke("set_autostart_enabled", {{"enabled", enabled}}, false, "pet-menu")
            .reply;
    }
};

const std::string kHead = "[Desktop Entry]\nType=Application\n";
const std::string kExec = "Exec=\"/opt/My Apps/nimbalo\" --autostart\n";

TEST(Autostart, StateIsReadFromFixtureEntries) {
    struct Row {
        const char* what;
        std::optional<std::string> entry;  // none: no file
        bool enabled;
    };
    const Row rows[] = {
        {"no entry", std::nullopt, false},
        {"plain entry", kHead + kExec, true},
        {"hidden by the desktop", kHead + kExec + "Hidden=true\n", false},
        {"switched off in the session settings",
         kHead + kExec + "X-GNOME-Autostart-enabled=false\n", false},
        {"switched on in the session settings",
         kHead + kExec + "X-GNOME-Autostart-enabled=true\nHidden=false\n", true},
        {"marks of another group do not count",
         kHead + kExec + "[Desktop Action a]\nHidden=true\n", true},
        {"no Exec line", kHead, false},
        {"not a desktop entry", kExec, false},
        // the entry must start this program file, with --autostart
        {"the program was moved away", kHead + "Exec=/old/place/nimbalo --autostart\n", false},
        {"another program", kHead + "Exec=/usr/bin/xterm -e evil\n", false},
        {"this program without --autostart", kHead + "Exec=\"/opt/My Apps/nimbalo\"\n", false},
        {"a field code after the argument", kHead + "Exec=\"/opt/My Apps/nimbalo\" --autostart %U\n",
         true},
        {"the space escaped instead of quoted", kHead + "Exec=/opt/My\\sApps/nimbalo --autostart\n",
         false},  // the escape makes a space that splits the argument
        {"an unclosed quote", kHead + "Exec=\"/opt/My Apps/nimbalo --autostart\n", false},
        {"a link, not an application", "[Desktop Entry]\nType=Link\nURL=https://example.com\n" + kExec,
         false},
        {"no type", "[Desktop Entry]\n" + kExec, false},
        // what the desktop checks before it starts an entry
        {"TryExec names a missing file", kHead + kExec + "TryExec=/nonexistent\n", false},
        {"TryExec names a file that cannot run", kHead + kExec + "TryExec=/etc/passwd\n", false},
        {"TryExec names a program on PATH", kHead + kExec + "TryExec=sh\n", true},
        {"TryExec names a program by its path", kHead + kExec + "TryExec=/bin/sh\n", true},
        {"TryExec names a program missing from PATH",
         kHead + kExec + "TryExec=no-such-program-here\n", false},
        {"only on another desktop", kHead + kExec + "OnlyShowIn=KDE;\n", false},
        {"only on this desktop", kHead + kExec + "OnlyShowIn=KDE;GNOME;\n", true},
        {"not on this desktop", kHead + kExec + "NotShowIn=ubuntu;\n", false},
        {"not on another desktop", kHead + kExec + "NotShowIn=KDE;\n", true},
        {"desktop names are case-sensitive", kHead + kExec + "OnlyShowIn=gnome;\n", false},
    };
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    for (const Row& r : rows) {
        Fixture f;
        if (r.entry) f.dir.write("config/autostart/dev.pixel.nimbalo.desktop", *r.entry);
        auto reply = f.running.invoke("get_autostart_state").reply;
        ASSERT_TRUE(reply) << r.what;
        EXPECT_EQ(*reply, (Json{{"supported", true},
                                {"enabled", r.enabled},
                                {"launchedByAutostart", false},
                                {"canEnable", true},
                                {"blockReason", nullptr},
                                {"blockMessage", nullptr},
                                {"blockMessageEn", nullptr}}))
            << r.what;
        EXPECT_EQ(f.tray_checked(), r.enabled) << r.what;
        EXPECT_TRUE(f.events_named("autostart-changed").empty()) << r.what;
    }
}

// The entry enabling writes where none was (or only a damaged one).
const char* const kFreshEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Nimbalo\n"
    "Exec=\"/opt/My Apps/nimbalo\" --autostart\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

TEST(Autostart, ASystemEntryCountsUnlessTheUsersEntryOfTheNameHidesIt) {
    const std::string ours = kHead + kExec;
    const std::string hidden = kHead + "Name=Nimbalo\nHidden=true\n";
    const std::string damaged = "[Desktop Entry\n" + kExec;
    struct Row {
        const char* what;
        std::optional<std::string> user, first, second;  // none: no file
        bool enabled;
    };
    const Row rows[] = {
        {"a system entry that starts this program", {}, ours, {}, true},
        {"the second system folder's entry", {}, {}, ours, true},
        {"hidden by the user's entry", hidden, ours, {}, false},
        {"the user's entry starts another program", kHead + "Exec=/usr/bin/xterm\n", ours, {},
         false},
        {"the user's entry switched off in the session settings",
         kHead + kExec + "X-GNOME-Autostart-enabled=false\n", ours, {}, false},
        {"a damaged user entry hides nothing", damaged, ours, {}, true},
        {"a system entry hidden by itself", {}, kHead + kExec + "Hidden=true\n", {}, false},
        {"the first system folder's entry hides the second's", {}, hidden, ours, false},
        {"a damaged first system entry hides nothing", {}, damaged, ours, true},
    };
    for (const Row& r : rows) {
        Fixture f;
        const std::pair<const std::optional<std::string>*, std::filesystem::path> files[] = {
            {&r.user, f.entry}, {&r.first, f.system[0]}, {&r.second, f.system[1]}};
        for (const auto& [text, path] : files)
            if (*text) f.dir.write(path.lexically_relative(f.dir.path()).string(), **text);
        auto reply = f.running.invoke("get_autostart_state").reply;
        ASSERT_TRUE(reply) << r.what;
        EXPECT_EQ((*reply)["enabled"], r.enabled) << r.what;
        EXPECT_EQ(f.tray_checked(), r.enabled) << r.what;
    }
}

TEST(Autostart, SwitchingOffASystemEntryWritesAUserEntryThatHidesIt) {
    Fixture f;
    const std::string system = kHead + "Name=Nimbalo\n" + kExec;
    f.dir.write("xdg/autostart/dev.pixel.nimbalo.desktop", system);
    ASSERT_EQ((*f.running.invoke("get_autostart_state").reply)["enabled"], true);
    for (int round = 0; round < 2; ++round) {
        auto off = f.set_enabled(false);
        ASSERT_TRUE(off) << off.error();
        EXPECT_EQ((*off)["enabled"], false);
        EXPECT_EQ(read(f.entry), "[Desktop Entry]\nType=Application\nName=Nimbalo\nHidden=true\n");
        EXPECT_EQ(f.tray_checked(), false);
        auto on = f.set_enabled(true);
        ASSERT_TRUE(on) << on.error();
        EXPECT_EQ((*on)["enabled"], true);
        EXPECT_EQ(read(f.entry), kFreshEntry);
        EXPECT_EQ(read(f.system[0]), system);  // never touched
    }
}

TEST(Autostart, SystemEntriesFollowXdgConfigDirs) {
    struct Row {
        const char* dirs;
        std::vector<std::string> expected;
    };
    const std::string name = "/autostart/dev.pixel.nimbalo.desktop";
    const Row rows[] = {
        {nullptr, {"/etc/xdg" + name}},
        {"", {"/etc/xdg" + name}},
        {"/usr/local/etc/xdg:/etc/xdg", {"/usr/local/etc/xdg" + name, "/etc/xdg" + name}},
        {"relative/xdg::/opt/xdg", {"/opt/xdg" + name}},
        {"relative/xdg", {"/etc/xdg" + name}},
    };
    for (const Row& r : rows) {
        ScopedEnv dirs("XDG_CONFIG_DIRS", r.dirs);
        std::vector<std::string> got;
        for (const auto& p : shell::autostart_system_entry_paths("dev.pixel.nimbalo"))
            got.push_back(p.string());
        EXPECT_EQ(got, r.expected) << (r.dirs ? r.dirs : "unset");
    }
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    Fixture f;
    auto on = f.set_enabled(true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ((*on)["enabled"], true);
    EXPECT_EQ(read(f.entry), kFreshEntry);
    auto changed = f.events_named("autostart-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload, *on);
    EXPECT_EQ(changed[0].label, "");
    EXPECT_EQ(f.tray_checked(), true);

    auto off = f.set_enabled(false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ((*off)["enabled"], false);
    EXPECT_FALSE(std::filesystem::exists(f.entry));
    EXPECT_EQ(f.events_named("autostart-changed").size(), 1u);
    EXPECT_EQ(f.tray_checked(), false);
    EXPECT_TRUE(f.events_named("autostart-error").empty());
}

TEST(Autostart, EnablingWritesAFreshEntryOfItsOwnKeysOverAnyOther) {
    const struct Row {
        const char* what;
        std::string entry;
    } rows[] = {
        {"hand-edited and switched off by the desktop",
         "# mine\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=My pet\n"
         "Comment[de]=Haustier\n"
         "Exec=/moved/away/nimbalo --autostart\n"
         "Hidden=true\n"
         "X-GNOME-Autostart-enabled=false\n"
         "X-GNOME-Autostart-Delay=5\n"},
        {"a link with its address",
         "[Desktop Entry]\nType=Link\nName=Nimbalo\nURL=https://example.com\nExec=/opt/n\n"},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nExec=/opt/n\r\nHidden=true\r\n"},
        {"actions and desktop limits",
         "[Desktop Entry]\nType=Application\nExec=/opt/n\nTryExec=/nonexistent\n"
         "OnlyShowIn=KDE;\nActions=evil;\n\n[Desktop Action evil]\nExec=/usr/bin/xterm -e evil\n"},
    };
    for (const Row& r : rows) {
        Fixture f;
        f.dir.write("config/autostart/dev.pixel.nimbalo.desktop", r.entry);
        ASSERT_EQ((*f.running.invoke("get_autostart_state").reply)["enabled"], false) << r.what;

        auto on = f.set_enabled(true);
        ASSERT_TRUE(on) << r.what << ": " << on.error();
        EXPECT_EQ((*on)["enabled"], true) << r.what;
        EXPECT_EQ(read(f.entry), kFreshEntry) << r.what;
        EXPECT_EQ(f.events_named("autostart-changed").size(), 1u) << r.what;
    }
}

TEST(Autostart, ADamagedEntryIsNotEnabledAndEnablingWritesAFreshOne) {
    for (const char* damaged : {"[Desktop Entry\nType=Application\nExec=/old/nimbalo --autostart\n",
                                "[Desktop Entry]\nExec=/old/nimbalo --autostart\n[Desktop Entry\n"}) {
        SCOPED_TRACE(damaged);
        Fixture f;
        f.dir.write("config/autostart/dev.pixel.nimbalo.desktop", damaged);
        EXPECT_EQ((*f.running.invoke("get_autostart_state").reply)["enabled"], false);
        auto on = f.set_enabled(true);
        ASSERT_TRUE(on) << on.error();
        EXPECT_EQ((*on)["enabled"], true);
        EXPECT_EQ(read(f.entry), kFreshEntry);
    }
}

TEST(Autostart, FailuresAreRecordsCarryingTheStateReadAfterwards) {
    struct Row {
        const char* what;
        bool enabled;
        std::function<void(Fixture&)> arrange;
        std::string code, message_prefix, message_en_prefix;
        bool enabled_after;
        std::string program = kProgram;
    };
    const Row rows[] = {
        {"the config folder cannot hold the entry", true,
         [](Fixture& f) { f.dir.write("config/autostart", "a file, not a folder"); },
         "enable_failed", "开启开机自启动失败：", "Failed to enable Launch at Login: ", false},
        {"the entry cannot be removed", false,
         [](Fixture& f) {
             f.dir.write("config/autostart/dev.pixel.nimbalo.desktop/x", "a folder");
         },
         "disable_failed", "关闭开机自启动失败：", "Failed to disable Launch at Login: ", false},
        {"running from a build folder in the temporary folder", true, [](Fixture&) {},
         "temp_directory", "当前正从系统临时目录运行",
         "Nimbalo is running from a temporary directory", false, "build/nimbalo"},
        {"running from an AppImage mount", true, [](Fixture&) {}, "dmg_volume",
         "请先将 Nimbalo 拖入", "Please drag Nimbalo into the Applications folder", false,
         "/tmp/.mount_Nimbal0/usr/bin/nimbalo"},
    };
    for (const Row& r : rows) {
        Fixture f(true, r.program);
        r.arrange(f);
        auto reply = f.set_enabled(r.enabled);
        ASSERT_FALSE(reply) << r.what;
        const Json& e = reply.error();
        ASSERT_TRUE(e.is_object()) << r.what << ": " << e;
        EXPECT_EQ(e["code"], r.code) << r.what;
        EXPECT_TRUE(e["message"].get<std::string>().starts_with(r.message_prefix)) << e;
        EXPECT_TRUE(e["messageEn"].get<std::string>().starts_with(r.message_en_prefix)) << e;
        EXPECT_EQ(e["state"]["enabled"], r.enabled_after) << r.what;
        auto changed = f.events_named("autostart-changed");
        ASSERT_EQ(changed.size(), 1u) << r.what;
        EXPECT_EQ(changed[0].payload, e["state"]) << r.what;
    }
}

TEST(Autostart, ABlockedLocationRefusesOnlyEnabling) {
    Fixture f(true, "build/nimbalo");
    auto state = f.running.invoke("get_autostart_state").reply;
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["canEnable"], false);
    EXPECT_EQ((*state)["blockReason"], "temp_directory");
    EXPECT_EQ((*state)["blockMessageEn"],
              "Nimbalo is running from a temporary directory. Please install or move it to a "
              "permanent folder first");

    ASSERT_FALSE(f.set_enabled(true));
    EXPECT_FALSE(std::filesystem::exists(f.entry));  // the plugin was not called

    f.dir.write("config/autostart/dev.pixel.nimbalo.desktop", "[Desktop Entry]\nExec=x\n");
    auto off = f.set_enabled(false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_FALSE(std::filesystem::exists(f.entry));
}

// Waits (generously) for the first event of that name.
std::optional<shell::headless::EventRecord> wait_for_event(Fixture& f, const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
        auto found = f.events_named(name);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(Autostart, TheTrayEntrySaysInAWordThatItCannotBeSwitchedOnAndAClickTellsWhy) {
    using Entry = std::pair<std::string, bool>;
    {
        Fixture clean;
        ASSERT_TRUE(clean.running.invoke("get_autostart_state").reply);
        EXPECT_EQ(clean.tray_entry(), (Entry{"开机自启动", true}));
    }

    Fixture f(true, "build/nimbalo");
    ASSERT_TRUE(f.running.invoke("get_autostart_state").reply);
    // the row stays short (the reason would make the menu as wide as two thirds of a small screen)
    EXPECT_EQ(f.tray_entry(), (Entry{"开机自启动（暂不可用）", true}));

    // in the page's language
    Json sync{{"skin", "capybara"}, {"scale", 1},          {"keyboard", true},
              {"privacy", false},   {"locked", false},     {"permission", true},
              {"autostartLabel", "Launch at Login"}};
    ASSERT_TRUE(f.running.invoke("sync_tray_state", sync).reply);
    EXPECT_EQ(f.tray_entry(), (Entry{"Launch at Login (unavailable)", true}));

    // a click asks, and the refusal carries the whole reason to the pet window
    app::TrayActions actions;
    actions.toggle_autostart = toggle_autostart_task;
    f.running.backend().clear_events();
    f.running.on_main([&] { app::on_tray_menu_event(f.running.app(), actions, "toggle:autostart"); });
    auto error = wait_for_event(f, "autostart-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload["code"], "temp_directory");
    EXPECT_EQ(error->payload["messageEn"],
              "Nimbalo is running from a temporary directory. Please install or move it to a "
              "permanent folder first");
    EXPECT_FALSE(std::filesystem::exists(f.entry));

    // an entry that is on stays clickable, so that it can be switched off
    f.dir.write("config/autostart/dev.pixel.nimbalo.desktop",
                kHead + "Exec=" + (f.dir / "build/nimbalo").string() + " --autostart\n");
    ASSERT_TRUE(f.running.invoke("get_autostart_state").reply);
    EXPECT_EQ(f.tray_entry(), (Entry{"Launch at Login", true}));
    EXPECT_EQ(f.tray_checked(), true);
}

TEST(Autostart, WithoutThePluginBothDirectionsAreUnavailable) {
    Fixture f(false);
    for (bool enabled : {true, false}) {
        auto reply = f.set_enabled(enabled);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error()["code"], "unavailable");
        EXPECT_EQ(reply.error()["messageEn"],
                  "Launch at Login manager is not ready. Please relaunch Nimbalo");
        EXPECT_EQ(f.events_named("autostart-changed").size(), 1u);
    }
    auto missing = f.running.invoke("set_autostart_enabled", Json::object()).reply;
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_string());
}

TEST(Autostart, TrayToggleSwitchesAndReportsItsFailure) {
    Fixture f;
    app::TrayActions actions;
    actions.toggle_autostart = toggle_autostart_task;
    auto click = [&] {
        f.running.backend().clear_events();
        f.running.on_main(
            [&] { app::on_tray_menu_event(f.running.app(), actions, "toggle:autostart"); });
    };

    click();
    auto changed = wait_for_event(f, "autostart-changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->payload["enabled"], true);
    EXPECT_TRUE(std::filesystem::exists(f.entry));
    EXPECT_EQ(f.tray_checked(), true);
    EXPECT_TRUE(f.events_named("autostart-error").empty());

    // Something else took the entry's place: switching on again cannot write it.
    std::filesystem::remove(f.entry);
    f.dir.write("config/autostart/dev.pixel.nimbalo.desktop/x", "a folder");
    click();
    auto error = wait_for_event(f, "autostart-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->payload["code"], "enable_failed");
    EXPECT_EQ(error->payload["state"]["enabled"], false);
    EXPECT_EQ(f.events_named("autostart-changed").size(), 1u);
    EXPECT_EQ(f.tray_checked(), false);
}

}  // namespace
}  // namespace nimbalo::autostart
