// The launch-at-login entries and the menu entry of scripts/install.sh as GLib's desktop-entry
// reader (the one GNOME-style sessions start entries with) loads and starts them.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "build_paths.hpp"
#include "common/fs.hpp"
#include "common/process.hpp"
#include "shell/autostart_plugin.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::shell {
namespace {

namespace fs = std::filesystem;

struct AppInfo {
    explicit AppInfo(const fs::path& entry)
        : info(g_desktop_app_info_new_from_filename(entry.c_str())) {}
    ~AppInfo() {
        if (info) g_object_unref(info);
    }
    GDesktopAppInfo* info;
};

// What the program at `program` was started with ($0 first), once it has run.
std::vector<std::string> wait_for_record(const fs::path& record) {
    for (int i = 0; i < 3000 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> args;
    for (int i = 0; i < 200; ++i) {  // the program writes its record in one go, then renames it
        auto text = read_file(record);
        if (!text) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string arg;
        for (char c : *text) {
            if (c == '\0') {
                args.push_back(arg);
                arg.clear();
            } else {
                arg += c;
            }
        }
        break;
    }
    return args;
}

// A program at `program` that notes its arguments in `record`, NUL after each.
void write_recorder(const fs::path& program, const fs::path& record) {
    const std::string part = record.string() + ".part";
    ASSERT_TRUE(atomic_write(program,
                             "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                 part + "' && mv '" + part + "' '" + record.string() + "'\n",
                             0755));
}

class GioEntry : public ::testing::Test {
  protected:
    // No session bus for GLib's launch notices.
    testing::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    testing::TempDir dir_;
};

TEST_F(GioEntry, EveryProgramPathStartsExactlyThisProgramWithAutostart) {
    const char* const folders[] = {
        "plain",         "My Apps",       "quote\"d 'single'", "dollar$HOME",   "back`tick`",
        "非ASCII 文件夹", "per%cent",      "double%%percent",   "field%f code",  "%U",
        "a=b %x",        "new\nline",     "back\\slash",       "tab\there",     "semi;colon",
    };
    const fs::path root = fs::canonical(dir_.path());
    int n = 0;
    for (const char* folder : folders) {
        for (const char* name : {"nimbalo", "nim%balo"}) {
            const fs::path record = root / ("record-" + std::to_string(++n));
            const fs::path program = root / folder / name;
            fs::create_directories(program.parent_path());
            write_recorder(program, record);
            const fs::path entry = root / ("autostart-" + std::to_string(n)) / "nimbalo.desktop";
            AutostartLauncher launcher(entry, program.string(), "Nimbalo");
            const std::string what = program.string();
            ASSERT_TRUE(launcher.enable()) << what;
            EXPECT_EQ(launcher.is_enabled(), true) << what;

            AppInfo app(entry);
            ASSERT_NE(app.info, nullptr) << what << "\n" << *read_file(entry);
            GError* error = nullptr;
            ASSERT_TRUE(g_app_info_launch(G_APP_INFO(app.info), nullptr, nullptr, &error))
                << what << ": " << (error ? error->message : "");
            EXPECT_EQ(wait_for_record(record), (std::vector<std::string>{what, "--autostart"}))
                << what << "\n"
                << *read_file(entry);
        }
    }
}

TEST_F(GioEntry, TheMenuEntryOfTheInstallScriptStartsTheInstalledProgram) {
    const fs::path root = fs::canonical(dir_.path());
    int n = 0;
    for (const char* folder : {"plain", "My Apps", "per%cent", "field%f \"quoted\" $x"}) {
        const fs::path record = root / ("record-" + std::to_string(++n));
        const fs::path program = root / ("build-" + std::to_string(n)) / "nimbalo";
        fs::create_directories(program.parent_path());
        write_recorder(program, record);
        const fs::path prefix = root / folder;
        ProcessOptions options;
        options.timeout = std::chrono::minutes(1);
        auto done = run_process({NIMBALO_SOURCE_DIR "/scripts/install.sh", prefix.string(),
                                 program.string()},
                                options);
        ASSERT_TRUE(done && done->exit_code == 0) << folder << ": " << (done ? done->err : done.error());
        const fs::path entry = prefix / "share/applications/dev.pixel.nimbalo.desktop";
        AppInfo app(entry);
        ASSERT_NE(app.info, nullptr) << folder << "\n" << *read_file(entry);
        GError* error = nullptr;
        ASSERT_TRUE(g_app_info_launch(G_APP_INFO(app.info), nullptr, nullptr, &error))
            << folder << ": " << (error ? error->message : "");
        EXPECT_EQ(wait_for_record(record), (std::vector<std::string>{(prefix / "bin/nimbalo").string()}))
            << folder << "\n"
            << *read_file(entry);
    }
}

TEST_F(GioEntry, SwitchedOffOverASystemEntryTheUsersEntryIsHidden) {
    const fs::path root = fs::canonical(dir_.path());
    const fs::path entry = root / "config/autostart/nimbalo.desktop";
    const fs::path system = dir_.write("xdg/autostart/nimbalo.desktop",
                                       "[Desktop Entry]\nType=Application\nName=Nimbalo\n"
                                       "Exec=/opt/nimbalo --autostart\n");
    AutostartLauncher launcher(entry, "/opt/nimbalo", "Nimbalo", {system});
    ASSERT_TRUE(launcher.disable());
    AppInfo app(entry);
    ASSERT_NE(app.info, nullptr) << *read_file(entry);
    EXPECT_TRUE(g_desktop_app_info_get_is_hidden(app.info));
}

}  // namespace
}  // namespace nimbalo::shell
