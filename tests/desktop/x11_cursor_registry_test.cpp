// The X11 cursor registry on an X server of its own (Xvfb): a window showing "left_ptr" shows the
// pack's frame right after an apply, and the theme's arrow again after a restore, or after the
// next start when the apply was cut short.
// gtest comes before Xlib, whose macros (None, Bool) clash with its names.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
// clang-format on
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "cursor_theme/change_mark.hpp"
#include "cursor_theme/linux/x11_registry.hpp"
#include "cursor_theme/png_fixture.hpp"
#include "cursor_theme/service.hpp"
#include "support/temp_dir.hpp"
#include "x_server.hpp"

namespace nimbalo::cursor_theme {
namespace {

namespace fs = std::filesystem;

struct Shown {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const Shown&) const = default;
};

Shown shown_cursor(Display* d) {
    Shown s;
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image) return s;
    s.width = image->width;
    s.height = image->height;
    s.xhot = image->xhot;
    s.yhot = image->yhot;
    for (int i = 0; i < image->width * image->height; ++i)
        s.pixels.push_back(static_cast<std::uint32_t>(image->pixels[i]));
    XFree(image);
    return s;
}

bool have_interface_schema() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

// The desktop's cursor-theme setting (the in-memory GSettings backend of this process).
std::string desktop_cursor_theme() {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* value = g_settings_get_string(settings, "cursor-theme");
    std::string theme = value;
    g_free(value);
    g_object_unref(settings);
    return theme;
}

template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

CursorPackPayload red_arrow_pack() {
    CursorPackPayload p;
    p.packId = "capybara";
    p.packName = "水豚噜噜";
    p.sizeId = "custom";
    p.sizePx = 32;
    p.frameCount = 1;
    p.frameDurationMs = 135;
    CursorStateInput normal;
    normal.id = "normal";
    normal.winKey = "Arrow";
    normal.hotX = 3;
    normal.hotY = 4;
    normal.strip1xPng = testing::base64(testing::rgba_strip(32, {0xff0000ffu}));
    normal.strip2xPng = testing::base64(testing::rgba_strip(32, {0xff0000ffu}, 2));
    p.states.push_back(normal);
    CursorStateInput text = normal;
    text.id = "text";
    p.states.push_back(text);
    return p;
}

// One X server for the suite: the registry keeps its connection to the display for the life of
// the process. Each test has its own home, and a window showing "left_ptr" under the pointer.
class X11CursorRegistry : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new testing::XServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (server_->display().empty()) GTEST_SKIP() << "no Xvfb could be started on :260 to :279";
        setenv("DISPLAY", server_->display().c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        setenv("XCURSOR_THEME", "Adwaita", 1);
        setenv("XCURSOR_SIZE", "24", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // Without the desktop schema there is no setting to switch; the cursors still change.
        setting = have_interface_schema();

        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
        arrow = XcursorLibraryLoadCursor(d, "left_ptr");
        ASSERT_NE(arrow, 0u);
        XDefineCursor(d, w, arrow);
        XMapWindow(d, w);
        XSync(d, False);
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 100, 100);
        XSync(d, False);
        ASSERT_TRUE(eventually([&] {
            theme = shown_cursor(d);
            return theme.width > 0 && theme.width != 32;
        }));
    }
    void TearDown() override {
        if (!d) return;
        if (arrow) XFreeCursor(d, arrow);
        XDestroyWindow(d, w);
        XCloseDisplay(d);
    }

    CursorThemeLinks links() const {
        CursorThemeLinks links;
        links.data_dir = data;
        links.open_registry = [data = data] { return open_x11_cursor_registry(data); };
        links.now_seconds = [] { return std::uint64_t{1760000000}; };
        return links;
    }
    // The red 32-pixel arrow of red_arrow_pack() shows over the window.
    bool shows_pack() {
        return eventually([&] { return shown_cursor(d).width == 32; });
    }

    static inline testing::XServer* server_ = nullptr;
    testing::TempDir home;
    const fs::path data = home / "data";
    const fs::path theme_dir = home / "share/icons/Nimbalo";
    bool setting = false;
    Display* d = nullptr;
    Window w = 0;
    Cursor arrow = 0;
    Shown theme;  // the theme's arrow, shown before any apply
};

TEST_F(X11CursorRegistry, ApplyShowsThePackAndRestoreBringsTheThemeBack) {
    CursorThemeService service(links());

    auto applied = apply_cursor_pack_task(service, red_arrow_pack());
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(shows_pack());
    Shown pack = shown_cursor(d);
    EXPECT_EQ(pack.height, 32);
    EXPECT_EQ(pack.xhot, 3);
    EXPECT_EQ(pack.yhot, 4);
    ASSERT_FALSE(pack.pixels.empty());
    EXPECT_EQ(pack.pixels[0], 0xffff0000u);

    EXPECT_TRUE(fs::is_regular_file(theme_dir / "index.theme"));
    EXPECT_TRUE(fs::is_regular_file(theme_dir / "cursors/left_ptr"));
    EXPECT_TRUE(fs::is_symlink(theme_dir / "cursors/default"));
    XcursorImages* written = XcursorFilenameLoadAllImages((theme_dir / "cursors/arrow").c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->nimage, 2);  // the 1x and the 2x frame
    XcursorImagesDestroy(written);
    EXPECT_TRUE(fs::is_regular_file(data / "cursor-backup/left_ptr"));
    if (setting) {
        EXPECT_EQ(desktop_cursor_theme(), "Nimbalo");
    }

    auto restored = restore_cursor_registry(service);
    ASSERT_TRUE(restored) << restored.error();
    Shown back;
    EXPECT_TRUE(eventually([&] {
        back = shown_cursor(d);
        return back == theme;
    }));
    EXPECT_EQ(back.width, theme.width);
    EXPECT_FALSE(fs::exists(theme_dir));
    EXPECT_FALSE(fs::exists(data / "cursor-backup/left_ptr"));
    EXPECT_FALSE(read_cursor_state(data).active);
    if (setting) {
        EXPECT_EQ(desktop_cursor_theme(), "Adwaita");  // the user's, from before
    }
}

// The registry of this display, its task broken off at the n-th registration as if its process
// had been killed there.
class BrokenOff : public CursorRegistry {
  public:
    BrokenOff(std::unique_ptr<CursorRegistry> real, int at) : real_(std::move(real)), at_(at) {}
    bool is_registered(std::string_view n) override { return real_->is_registered(n); }
    std::expected<CursorImages, std::string> copy(std::string_view n) override {
        return real_->copy(n);
    }
    std::expected<void, std::string> register_cursor(std::string_view n, const CursorImages& i,
                                                     bool instant) override {
        if (++count_ == at_) throw std::runtime_error("the process ends here");
        return real_->register_cursor(n, i, instant);
    }
    bool has_backup(std::string_view n) override { return real_->has_backup(n); }
    std::expected<CursorImages, std::string> copy_backup(std::string_view n) override {
        return real_->copy_backup(n);
    }
    std::expected<void, std::string> save_backup(std::string_view n,
                                                 const CursorImages& i) override {
        return real_->save_backup(n, i);
    }
    void remove_backup(std::string_view n) override { real_->remove_backup(n); }
    void remember_user_theme() override { real_->remember_user_theme(); }
    void forget_user_theme() override { real_->forget_user_theme(); }
    void activate_registered() override { real_->activate_registered(); }
    void reset() override { real_->reset(); }

  private:
    std::unique_ptr<CursorRegistry> real_;
    int at_, count_ = 0;
};

TEST_F(X11CursorRegistry, AnApplyCutShortIsUndoneAtTheNextStart) {
    CursorThemeLinks cut = links();
    cut.open_registry =
        [data = data]() -> std::expected<std::unique_ptr<CursorRegistry>, std::string> {
        auto real = open_x11_cursor_registry(data);
        if (!real) return std::unexpected(real.error());
        return std::make_unique<BrokenOff>(std::move(*real), 3);
    };
    CursorThemeService killed(cut);
    EXPECT_THROW((void)apply_cursor_pack_task(killed, red_arrow_pack()), std::runtime_error);
    // On screen: the pack's arrow, which no state file tells of; in the folders: what writes cut
    // short leave, by this program's writer and by the one before it.
    ASSERT_TRUE(shows_pack());
    EXPECT_FALSE(fs::exists(data / kCursorStateFile));
    EXPECT_TRUE(fs::is_regular_file(data / "cursor-backup/left_ptr"));
    const std::string left[] = {"cursors/left_ptr.tmp4242", "cursors/.xterm.tmp-Ab12Cd"};
    for (const auto& name : left) std::ofstream(theme_dir / name) << "half a cursor";
    std::ofstream(data / "cursor-backup/.xterm.tmp-Ab12Cd") << "half a cursor";

    CursorThemeService next(links());
    ::testing::internal::CaptureStderr();
    restore_unfinished_change(next);
    (void)::testing::internal::GetCapturedStderr();
    Shown back;
    EXPECT_TRUE(eventually([&] {
        back = shown_cursor(d);
        return back == theme;
    }));
    EXPECT_EQ(back.width, theme.width);
    EXPECT_FALSE(fs::exists(theme_dir));
    std::vector<std::string> backups;
    for (const auto& entry : fs::directory_iterator(data / "cursor-backup"))
        backups.push_back(entry.path().filename().string());
    EXPECT_EQ(backups, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(data / kChangeMarkFile));
    EXPECT_FALSE(read_cursor_state(data).active);
    EXPECT_TRUE(fs::exists(data / kCursorStateFile));
    if (setting) {
        EXPECT_EQ(desktop_cursor_theme(), "Adwaita");
    }
}

}  // namespace
}  // namespace nimbalo::cursor_theme
