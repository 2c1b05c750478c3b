#include "cursor_theme/linux/x11_registry.hpp"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/fs.hpp"
#include "common/home.hpp"
#include "cursor_theme/names.hpp"
#include "cursor_theme/service.hpp"

namespace nimbalo::cursor_theme {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";

// The desktop's cursor-theme setting through GSettings; absent when the schema is not installed.
class ThemeSetting {
  public:
    ThemeSetting() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
        if (!schema) return;
        if (g_settings_schema_has_key(schema, "cursor-theme"))
            settings_ = g_settings_new_full(schema, nullptr, nullptr);
        has_size_ = g_settings_schema_has_key(schema, "cursor-size");
        g_settings_schema_unref(schema);
    }
    ~ThemeSetting() {
        if (settings_) g_object_unref(settings_);
    }
    ThemeSetting(const ThemeSetting&) = delete;
    ThemeSetting& operator=(const ThemeSetting&) = delete;

    std::optional<std::string> theme() const {
        if (!settings_) return std::nullopt;
        gchar* value = g_settings_get_string(settings_, "cursor-theme");
        std::string text = value ? value : "";
        g_free(value);
        if (text.empty()) return std::nullopt;
        return text;
    }
    std::optional<int> size() const {
        if (!settings_ || !has_size_) return std::nullopt;
        int value = g_settings_get_int(settings_, "cursor-size");
        return value > 0 ? std::optional<int>(value) : std::nullopt;
    }
    void set_theme(const std::string& name) {
        if (!settings_) return;
        g_settings_set_string(settings_, "cursor-theme", name.c_str());
        g_settings_sync();
    }

  private:
    GSettings* settings_ = nullptr;
    bool has_size_ = false;
};

}  // namespace

std::optional<std::string> xsettings_string(std::string_view data, std::string_view key) {
    if (data.size() < 12) return std::nullopt;
    const bool big = data[0] == 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(data[at + i])); };
        return big ? (b(0) << 8 | b(1)) : (b(1) << 8 | b(0));
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(data[at + i])); };
        return big ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3))
                   : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
    };
    auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t(3); };
    const std::uint32_t count = u32(8);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (data.size() - at < 4) return std::nullopt;
        const std::uint8_t type = std::uint8_t(data[at]);
        const std::size_t name_len = u16(at + 2);
        at += 4;
        if (data.size() - at < padded(name_len) + 4) return std::nullopt;
        const std::string_view name = data.substr(at, name_len);
        at += padded(name_len) + 4;  // name, last-change serial
        if (type == 0) {             // integer
            if (data.size() - at < 4) return std::nullopt;
            at += 4;
        } else if (type == 1) {  // string
            if (data.size() - at < 4) return std::nullopt;
            const std::size_t len = u32(at);
            at += 4;
            if (data.size() - at < padded(len)) return std::nullopt;
            if (name == key) return std::string(data.substr(at, len));
            at += padded(len);
        } else if (type == 2) {  // colour
            if (data.size() - at < 8) return std::nullopt;
            at += 8;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// The cursor theme the desktop's XSETTINGS manager hands to toolkits; none without a manager.
std::optional<std::string> xsettings_cursor_theme(Display* display) {
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    Atom owner_atom = XInternAtom(display, selection.c_str(), False);
    Window owner = XGetSelectionOwner(display, owner_atom);
    if (owner == None) return std::nullopt;
    Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // At most 256 KiB of settings; the owner may vanish meanwhile (the read then fails).
    if (XGetWindowProperty(display, owner, settings, 0, 65536, False, settings, &type, &format,
                           &items, &after, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    std::string theme;
    if (format == 8)
        theme = xsettings_string(std::string_view(reinterpret_cast<char*>(data), items),
                                 "Gtk/CursorThemeName")
                    .value_or("");
    XFree(data);
    if (theme.empty()) return std::nullopt;
    return theme;
}

struct ImagesDeleter {
    void operator()(XcursorImages* images) const { XcursorImagesDestroy(images); }
};
using ImagesPtr = std::unique_ptr<XcursorImages, ImagesDeleter>;

CursorImages from_xcursor(const XcursorImages& images) {
    CursorImages out;
    for (int i = 0; i < images.nimage; ++i) {
        const XcursorImage& x = *images.images[i];
        CursorFrame f;
        f.nominal_size = x.size;
        f.width = x.width;
        f.height = x.height;
        f.xhot = x.xhot;
        f.yhot = x.yhot;
        f.delay_ms = x.delay;
        f.pixels.assign(x.pixels, x.pixels + std::size_t(x.width) * x.height);
        out.push_back(std::move(f));
    }
    return out;
}

ImagesPtr to_xcursor(const CursorImages& frames) {
    ImagesPtr images(XcursorImagesCreate(static_cast<int>(frames.size())));
    if (!images) return nullptr;
    for (const CursorFrame& f : frames) {
        XcursorImage* x = XcursorImageCreate(static_cast<int>(f.width), static_cast<int>(f.height));
        if (!x) return nullptr;
        x->size = f.nominal_size;
        x->xhot = f.xhot;
        x->yhot = f.yhot;
        x->delay = f.delay_ms;
        std::copy(f.pixels.begin(), f.pixels.end(), x->pixels);
        images->images[images->nimage++] = x;
    }
    return images;
}

// Writes next to the target and renames, so that a reader never sees half a file. The file
// beside is named as those of the atomic writes of common/fs, so that one a killed write left is
// known for what it is (remove_stale_temp_files).
std::expected<void, std::string> save_file(const fs::path& path, const CursorImages& frames) {
    ImagesPtr images = to_xcursor(frames);
    if (!images || images->nimage == 0) return std::unexpected(std::string("no images"));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string temp =
        (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Fd made(::mkostemp(temp.data(), O_CLOEXEC));
    if (made.get() < 0) return std::unexpected("cannot write in " + path.parent_path().string());
    const bool readable = ::fchmod(made.get(), 0644) == 0;  // as the cursor themes' files are
    made.reset();
    if (!readable || !XcursorFilenameSaveImages(temp.c_str(), images.get())) {
        fs::remove(temp, ec);
        return std::unexpected("cannot write " + temp);
    }
    fs::remove(path, ec);  // a symlink of an earlier apply is replaced, not written through
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return std::unexpected("cannot replace " + path.string());
    }
    return {};
}

fs::path icons_dir() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) return fs::path(data) / "icons";
    return home_dir().value_or("/tmp") / ".local/share/icons";
}

class X11CursorRegistry : public CursorRegistry {
  public:
    X11CursorRegistry(Display* display, fs::path data_dir)
        : display_(display),
          backup_dir_(std::move(data_dir) / "cursor-backup"),
          theme_dir_(icons_dir() / kNimbaloThemeName) {
        size_ = setting_.size().value_or(XcursorGetDefaultSize(display_));
        if (size_ <= 0) size_ = 24;
    }
    ~X11CursorRegistry() override { XSync(display_, False); }

    bool is_registered(std::string_view name) override { return load_user(name) != nullptr; }

    std::expected<CursorImages, std::string> copy(std::string_view name) override {
        ImagesPtr images = load_user(name);
        if (!images) return std::unexpected("the cursor theme has no " + std::string(name));
        return from_xcursor(*images);
    }

    std::expected<void, std::string> register_cursor(std::string_view name,
                                                     const CursorImages& images,
                                                     bool instant) override {
        if (images.empty()) return std::unexpected(std::string("no images"));
        ensure_index();
        const fs::path path = theme_dir_ / "cursors" / std::string(name);
        // The aliases of one state share its file.
        if (!last_path_.empty() && last_written_ == images) {
            std::error_code ec;
            fs::remove(path, ec);
            fs::create_symlink(last_path_.filename(), path, ec);
            if (ec) {
                if (auto saved = save_file(path, images); !saved) return saved;
            }
        } else {
            if (auto saved = save_file(path, images); !saved) return saved;
            last_written_ = images;
            last_path_ = path;
        }
        if (instant) show_now(name, images);
        return {};
    }

    bool has_backup(std::string_view name) override {
        std::error_code ec;
        return fs::is_regular_file(backup_dir_ / std::string(name), ec);
    }

    std::expected<CursorImages, std::string> copy_backup(std::string_view name) override {
        const fs::path path = backup_dir_ / std::string(name);
        ImagesPtr images(XcursorFilenameLoadAllImages(path.c_str()));
        if (!images) return std::unexpected("cannot read " + path.string());
        return from_xcursor(*images);
    }

    std::expected<void, std::string> save_backup(std::string_view name,
                                                 const CursorImages& images) override {
        (void)ensure_private_dir(backup_dir_);
        return save_file(backup_dir_ / std::string(name), images);
    }

    void remove_backup(std::string_view name) override {
        std::error_code ec;
        fs::remove(backup_dir_ / std::string(name), ec);
    }

    void remember_user_theme() override {
        const std::string current = current_theme();
        if (current == kNimbaloThemeName && remembered_theme()) return;
        (void)ensure_private_dir(backup_dir_);
        (void)atomic_write(backup_dir_ / "theme",
                           current == kNimbaloThemeName ? "default" : current);
    }

    void forget_user_theme() override {
        std::error_code ec;
        if (!has_backup(kArrowName)) fs::remove(backup_dir_ / "theme", ec);
    }

    void activate_registered() override {
        ensure_index();
        setting_.set_theme(kNimbaloThemeName);
    }

    void reset() override {
        const std::string theme = user_theme();
        XcursorSetTheme(display_, theme.c_str());
        XcursorSetDefaultSize(display_, size_);
        for (std::string_view name : backup_cursor_names()) {
            // Falls back to the core cursor font when the theme has no such cursor.
            Cursor cursor = XcursorLibraryLoadCursor(display_, std::string(name).c_str());
            if (cursor == None) continue;
            replace_named(cursor, name);
        }
        XSync(display_, False);
        std::error_code ec;
        fs::remove_all(theme_dir_, ec);
        // What a write cut short by the end of its process left among the backups. Every change
        // of the cursors holds the lock this runs under: no write is under way.
        remove_stale_temp_files(backup_dir_, 0);
        if (setting_.theme() == kNimbaloThemeName) setting_.set_theme(theme);
        forget_user_theme();
    }

  private:
    std::optional<std::string> remembered_theme() const {
        auto text = read_file(backup_dir_ / "theme", 4096);
        if (!text || text->empty()) return std::nullopt;
        return *text;
    }

    // What the desktop uses now: the XSETTINGS manager's theme, else what libXcursor reads
    // (XCURSOR_THEME, Xcursor.theme), else the GSettings key, else "default".
    std::string current_theme() const {
        if (auto managed = xsettings_cursor_theme(display_)) return *managed;
        if (const char* x = XcursorGetTheme(display_); x && *x) return x;
        if (auto set = setting_.theme()) return *set;
        return "default";
    }

    // The user's own theme: the one remembered before the first apply, else the current one.
    std::string user_theme() const {
        if (auto kept = remembered_theme()) return *kept;
        std::string current = current_theme();
        return current == kNimbaloThemeName ? "default" : current;
    }

    ImagesPtr load_user(std::string_view name) const {
        return ImagesPtr(
            XcursorLibraryLoadImages(std::string(name).c_str(), user_theme().c_str(), size_));
    }

    void ensure_index() {
        std::error_code ec;
        fs::create_directories(theme_dir_ / "cursors", ec);
        std::string index = "[Icon Theme]\nName=" + std::string(kNimbaloThemeName) +
                            "\nComment=Nimbalo cursor pack\nInherits=" + user_theme() + "\n";
        (void)atomic_write(theme_dir_ / "index.theme", index, 0644);
    }

    // Cursors already on screen under this name change at once; the frames of the nominal size
    // nearest the desktop's cursor size are shown.
    void show_now(std::string_view name, const CursorImages& images) {
        std::uint32_t best = images.front().nominal_size;
        for (const CursorFrame& f : images)
            if (std::abs(int(f.nominal_size) - size_) < std::abs(int(best) - size_))
                best = f.nominal_size;
        CursorImages chosen;
        for (const CursorFrame& f : images)
            if (f.nominal_size == best) chosen.push_back(f);
        ImagesPtr x = to_xcursor(chosen);
        if (!x) return;
        Cursor cursor = XcursorImagesLoadCursor(display_, x.get());
        if (cursor == None) return;
        replace_named(cursor, name);
        XFlush(display_);
    }

    // Every cursor on screen named `name` becomes `cursor`, which carries the name on, so that
    // the next change (a later apply, the restore) finds it again.
    void replace_named(Cursor cursor, std::string_view name) {
        const std::string text(name);
        XFixesSetCursorName(display_, cursor, text.c_str());
        XFixesChangeCursorByName(display_, cursor, text.c_str());
        XFreeCursor(display_, cursor);
    }

    Display* display_;
    fs::path backup_dir_, theme_dir_;
    ThemeSetting setting_;
    int size_ = 24;
    CursorImages last_written_;
    fs::path last_path_;
};

// The one connection that changes cursors, kept for the life of the process. The server keeps
// what it made after the process ends (RetainPermanent): cursors on screen that were switched to
// a pack keep their images instead of losing them with the connection. Used only under the
// cursor service's lock.
Display* cursor_display() {
    static Display* display = nullptr;
    if (display) return display;
    Display* opened = XOpenDisplay(nullptr);
    if (!opened) return nullptr;
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(opened, &event_base, &error_base)) {
        XCloseDisplay(opened);
        return nullptr;
    }
    XSetCloseDownMode(opened, RetainPermanent);
    display = opened;
    return display;
}

}  // namespace

std::expected<std::unique_ptr<CursorRegistry>, std::string> open_x11_cursor_registry(
    const fs::path& data_dir) {
    Display* display = cursor_display();
    if (!display) return std::unexpected(std::string(kNoRegistry));
    return std::make_unique<X11CursorRegistry>(display, data_dir);
}

}  // namespace nimbalo::cursor_theme
