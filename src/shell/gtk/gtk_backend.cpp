#include "shell/gtk/gtk_backend.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "common/detached.hpp"
#include "common/home.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/work_area.hpp"

namespace nimbalo::shell::gtk {

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string home() {
    return env_or("HOME", "/tmp");
}

gboolean run_queued(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    try {
        (*fn)();
    } catch (...) {
    }
    return G_SOURCE_REMOVE;
}

void drop_queued(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

Monitor to_monitor(GdkMonitor* m) {
    Monitor out;
    const char* model = gdk_monitor_get_model(m);
    out.name = model ? model : "";
    int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle g, wa;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &wa);
    out.position = {g.x * scale, g.y * scale};
    out.size = {g.width * scale, g.height * scale};
    out.work_position = {wa.x * scale, wa.y * scale};
    out.work_size = {wa.width * scale, wa.height * scale};
    out.scale_factor = scale;
    return out;
}

// The X window of a mapped toplevel; an unmapped one (still waiting for its page) is not
// moved on the server before it maps, so its place is asked from GTK.
GdkWindow* mapped_window(const WebWindow& w) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(w.window))) return nullptr;
    return gtk_widget_get_window(GTK_WIDGET(w.window));
}

GdkMonitor* monitor_of(const WebWindow& w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
    if (GdkWindow* gw = mapped_window(w)) return gdk_display_get_monitor_at_window(display, gw);
    int x = 0, y = 0;
    gtk_window_get_position(w.window, &x, &y);
    return gdk_display_get_monitor_at_point(display, x, y);
}

// A framed window's frame, title bar included, inside the work area of its monitor (centred
// there with `centre`), its content shrunk where the frame is larger than the work area. Only a
// mapped window has a frame to measure.
void keep_frame_in_work_area(WebWindow& w, bool centre) {
    GdkWindow* gw = mapped_window(w);
    GdkMonitor* m = gw ? monitor_of(w) : nullptr;
    if (!m) return;
    GdkRectangle frame, wa;
    gdk_window_get_frame_extents(gw, &frame);
    gdk_monitor_get_workarea(m, &wa);
    int width = 0, height = 0;
    gtk_window_get_size(w.window, &width, &height);
    // a window the user cannot resize keeps its size
    int min_w = w.resizable ? w.min_width : width, min_h = w.resizable ? w.min_height : height;
    PixelRect fitted = fit_frame_in_work_area({frame.x, frame.y, frame.width, frame.height}, width,
                                              height, {wa.x, wa.y, wa.width, wa.height}, min_w,
                                              min_h, centre);
    if (fitted.width != width || fitted.height != height)
        gtk_window_resize(w.window, fitted.width, fitted.height);
    if (fitted.x != frame.x || fitted.y != frame.y) gtk_window_move(w.window, fitted.x, fitted.y);
}

std::string current_theme() {
    GtkSettings* s = gtk_settings_get_default();
    if (!s) return "light";
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(s, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
                 nullptr);
    bool dark = prefer_dark;
    if (name) {
        std::string n(name);
        for (char& c : n) c = static_cast<char>(g_ascii_tolower(c));
        dark = dark || n.find("dark") != std::string::npos;
        g_free(name);
    }
    return dark ? "dark" : "light";
}

// ---- window signal handlers ------------------------------------------------------------------

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    bool moved = e->x != w->x || e->y != w->y;
    bool resized = e->width != w->width || e->height != w->height;
    bool first = w->width < 0;
    w->x = e->x;
    w->y = e->y;
    w->width = e->width;
    w->height = e->height;
    if (first) return FALSE;
    if (moved) w->owner->dispatch(*w, WindowEventKind::Moved);
    if (resized) w->owner->dispatch(*w, WindowEventKind::Resized);
    return FALSE;
}

void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->dispatch(*w, WindowEventKind::ScaleFactorChanged);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->dispatch(*w, WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->dispatch(*w, WindowEventKind::FocusLost);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->dispatch(*w, WindowEventKind::CloseRequested);
    return FALSE;  // go on and destroy the window
}

void on_destroy(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GtkBackend::Impl* impl = w->owner;
    std::string label = w->label;
    // Every handler that was given the record goes with it, the page's message handler on the
    // view's content manager too: the view and its content manager may outlive the window for
    // as long as WebKit holds them.
    g_signal_handlers_disconnect_by_data(widget, w);
    if (w->view) {
        g_signal_handlers_disconnect_by_data(w->view, w);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
        // A web process of the window's own ends with it. Left to end by itself once the
        // window manager closed the window, it kept a thread of this process's for good.
        if (w->own_process) webkit_web_view_terminate_web_process(w->view);
    }
    if (w->reload_source) g_source_remove(w->reload_source);
    impl->dispatch(*w, WindowEventKind::Destroyed);
    impl->windows.erase(label);
}

// The window manager frames a window as it maps it; the frame is measured a moment later, by
// label, since the window may be gone by then.
struct FrameCheck {
    GtkBackend::Impl* impl;
    std::string label;
};

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    auto* check = new FrameCheck{w->owner, w->label};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 80,
        [](gpointer p) -> gboolean {
            auto* c = static_cast<FrameCheck*>(p);
            if (WebWindow* found = c->impl->find(c->label)) {
                keep_frame_in_work_area(*found, found->centre_on_map);
                found->centre_on_map = false;
            }
            return G_SOURCE_REMOVE;
        },
        check, [](gpointer p) { delete static_cast<FrameCheck*>(p); });
    return FALSE;
}

void on_realize(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    w->owner->apply_input_shape(*w);
}

gboolean on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
}

void on_theme(GObject*, GParamSpec*, gpointer data) {
    auto* impl = static_cast<GtkBackend::Impl*>(data);
    std::vector<std::string> labels;
    for (const auto& [label, w] : impl->windows) labels.push_back(label);
    for (const auto& label : labels)
        if (WebWindow* w = impl->find(label)) impl->dispatch(*w, WindowEventKind::ThemeChanged);
}

// How long a start waits for the display, and between two tries of one that refuses.
constexpr auto kDisplayWait = std::chrono::seconds(5);
constexpr auto kDisplayRetry = std::chrono::milliseconds(250);

enum class DisplayAnswer { Answered, Refused, Silent };

// One connection of our own to the display, opened on a thread of its own: Xlib waits for the
// server's greeting without a limit, and a display that takes the connection and never greets
// (a forwarded connection whose network is gone, a frozen server) would hold the start for ever.
// Such a thread stays blocked until the process ends.
DisplayAnswer probe_display(std::chrono::steady_clock::time_point deadline) {
    auto opened = wait_detached_until(
        [] {
            Display* display = XOpenDisplay(nullptr);
            if (display) XCloseDisplay(display);
            return display != nullptr;
        },
        deadline);
    if (!opened) return DisplayAnswer::Silent;
    return *opened ? DisplayAnswer::Answered : DisplayAnswer::Refused;
}

// Where the session has no message bus (none running and none to start), the tray indicator and
// its menu server each warn once that they cannot reach one, the accessibility bridge that it
// cannot find the accessibility bus, and every settings write of the file chooser or a cursor
// apply that it could not be stored: a line per change, scores in a session. The tray shows
// through XEmbed there, and nothing can store those settings, so these libraries' warnings tell
// the user nothing; every other message is written as GLib writes it.
constexpr std::string_view kBusBoundDomains[] = {"libayatana-appindicator", "LIBDBUSMENU-GLIB",
                                                 "dbind", "dconf"};

GLogWriterOutput write_without_bus_warnings(GLogLevelFlags level, const GLogField* fields,
                                            gsize count, gpointer data) {
    if (level & G_LOG_LEVEL_WARNING)
        for (gsize i = 0; i < count; i++) {
            if (std::string_view(fields[i].key) != "GLIB_DOMAIN" || fields[i].length != -1) continue;
            std::string_view domain(static_cast<const char*>(fields[i].value));
            for (std::string_view quiet : kBusBoundDomains)
                if (domain == quiet) return G_LOG_WRITER_HANDLED;
        }
    return g_log_writer_default(level, fields, count, data);
}

void quiet_without_session_bus() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_object_unref(bus);
        return;
    }
    g_log_set_writer_func(write_without_bus_warnings, nullptr, nullptr);
}

}  // namespace

std::string app_data_dir(const std::string& identifier) {
    if (auto dir = nimbalo::app_data_dir(identifier)) return dir->string();
    return "/tmp/.local/share/" + identifier;
}

std::string app_cache_dir(const std::string& identifier) {
    return env_or("XDG_CACHE_HOME", home() + "/.cache") + "/" + identifier;
}

void queue_on_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)),
                    drop_queued);
}

// ---- Impl helpers ----------------------------------------------------------------------------

WebWindow* GtkBackend::Impl::find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
}

void GtkBackend::Impl::dispatch(WebWindow& w, WindowEventKind kind) {
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    if (kind == WindowEventKind::Moved)
        emit_to_window(w, "window-moved",
                       Json{{"label", w.label}, {"x", w.x * scale}, {"y", w.y * scale}});
    if (kind == WindowEventKind::ThemeChanged)
        emit_to_window(w, "window-theme-changed",
                       Json{{"label", w.label}, {"theme", current_theme()}});
    if (!app) return;
    try {
        app->dispatch_window_event(WindowEvent{w.label, kind});
    } catch (...) {
        // a failing hook must not unwind through GTK
    }
}

void GtkBackend::Impl::apply_input_shape(WebWindow& w) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
    if (!gw) return;  // applied again when the window is realized
    if (w.input == WebWindow::Input::Whole) {
        gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    if (w.input == WebWindow::Input::Rects)
        for (const auto& r : w.rects) {
            cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
            cairo_region_union_rectangle(region, &rect);
        }
    gdk_window_input_shape_combine_region(gw, region, 0, 0);
    cairo_region_destroy(region);
}

void GtkBackend::Impl::show(WebWindow& w) {
    if (!w.page_loaded) {
        w.show_pending = true;
        return;
    }
    gtk_widget_show(GTK_WIDGET(w.window));
}

void GtkBackend::Impl::present(WebWindow& w) {
    if (!w.page_loaded) {
        w.focus_pending = w.show_pending = true;
        return;
    }
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window));
    guint32 stamp = gw ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w.window, stamp);
}

void GtkBackend::Impl::page_ready(WebWindow& w) {
    if (w.page_loaded) return;
    w.page_loaded = true;
    if (w.show_pending) gtk_widget_show(GTK_WIDGET(w.window));
    if (w.focus_pending) present(w);
    w.show_pending = w.focus_pending = false;
}

// ---- construction and the loop ---------------------------------------------------------------

GtkBackend::GtkBackend() : impl_(std::make_unique<Impl>()) {
    impl_->self = this;
    impl_->main_thread = std::this_thread::get_id();
}

GtkBackend::~GtkBackend() = default;

std::unique_ptr<GtkBackend> GtkBackend::create(const std::string& identifier,
                                               bool software_rendering) {
    // On a software rasteriser, painting page content through GL only adds a second copy of
    // every layer in the driver's memory (about 65 MB for the pet's page): the web processes
    // paint on the CPU instead. Our windows are small: Mesa's rasteriser spends less CPU on one
    // thread of its own than on waking and syncing several a frame. Values the user set stay.
    if (software_rendering) {
        setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
        setenv("LP_NUM_THREADS", "1", 0);
    }
    gdk_set_allowed_backends("x11");
    quiet_without_session_bus();  // before GTK loads its accessibility bridge
    // On a loaded X server GTK can fail to open a display that has just answered: a few more
    // tries before the app runs without windows.
    bool opened = gtk_init_check(nullptr, nullptr);
    for (int i = 0; !opened && i < 20; i++) {
        g_usleep(250 * 1000);
        opened = gtk_init_check(nullptr, nullptr);
    }
    if (!opened) return nullptr;
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return nullptr;
    // Transparent windows need a compositing manager: without one they are opaque boxes.
    if (!gdk_screen_is_composited(gdk_screen_get_default()))
        std::fprintf(stderr,
                     "[nimbalo] no compositing manager on this screen: the pet window shows as an "
                     "opaque black box (start one, such as picom, for a transparent pet)\n");
    std::unique_ptr<GtkBackend> backend(new GtkBackend());
    backend->impl_->init_web(identifier, software_rendering);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme), backend->impl_.get());
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme),
                     backend->impl_.get());
    return backend;
}

bool GtkBackend::wait_for_display() {
    const auto deadline = std::chrono::steady_clock::now() + kDisplayWait;
    DisplayAnswer answer = probe_display(deadline);
    while (answer == DisplayAnswer::Refused &&
           std::chrono::steady_clock::now() + kDisplayRetry < deadline) {
        std::this_thread::sleep_for(kDisplayRetry);
        answer = probe_display(deadline);
    }
    if (answer == DisplayAnswer::Answered) return true;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 answer == DisplayAnswer::Silent
                     ? "[nimbalo] the display %s does not answer: running without windows\n"
                     : "[nimbalo] cannot open the display %s: running without windows\n",
                 name ? name : "");
    return false;
}

void GtkBackend::attach(App& app) {
    impl_->app = &app;
}

void GtkBackend::on_menu_event(std::function<void(const std::string&)> handler) {
    impl_->menu_handler = std::move(handler);
}

int GtkBackend::run(std::function<void()> ready) {
    impl_->running = true;
    auto on_signal = [](gpointer data) -> gboolean {
        static_cast<GtkBackend*>(data)->request_exit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);
    post_to_main([this, ready = std::move(ready)] {
        if (ready) ready();
        if (const char* extra = std::getenv("NIMBALO_TEST_WINDOWS")) {
            std::string list(extra);
            std::size_t start = 0;
            while (start < list.size()) {
                std::size_t end = list.find(',', start);
                std::string item = list.substr(start, end - start);
                if (auto eq = item.find('='); eq != std::string::npos) {
                    WindowDef def;
                    def.label = item.substr(0, eq);
                    def.url = item.substr(eq + 1);
                    def.title = def.label;
                    def.width = 400;
                    def.height = 300;
                    if (auto made = create_window(def); !made)
                        std::fprintf(stderr, "%s\n", made.error().c_str());
                }
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        if (impl_->exit_requested) gtk_main_quit();
    });
    gtk_main();
    impl_->running = false;
    // Close the pages so that their storage is written out before the process ends.
    std::vector<std::string> labels = window_labels();
    for (const auto& label : labels) close_window(label);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    return impl_->exit_code;
}

void GtkBackend::post_to_main(std::function<void()> fn) {
    queue_on_main(std::move(fn));
}

bool GtkBackend::on_main_thread() const {
    return std::this_thread::get_id() == impl_->main_thread;
}

void GtkBackend::request_exit(int code) {
    post_to_main([this, code] {
        impl_->exit_code = code;
        impl_->exit_requested = true;
        if (impl_->running && gtk_main_level() > 0) gtk_main_quit();
    });
}

// ---- windows ---------------------------------------------------------------------------------

namespace {

void fix_window_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

}  // namespace

std::expected<void, std::string> GtkBackend::create_window(const WindowDef& def) {
    if (def.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (impl_->find(def.label))
        return std::unexpected("a window with the label `" + def.label + "` already exists");

    auto owned = std::make_unique<WebWindow>();
    WebWindow& w = *owned;
    w.owner = impl_.get();
    w.label = def.label;
    w.resizable = def.resizable;
    w.own_process = def.own_process;
    w.decorated = def.decorations;
    w.centre_on_map = def.center && !def.position;
    if (def.min_size) {
        w.min_width = static_cast<int>(std::lround(def.min_size->width));
        w.min_height = static_cast<int>(std::lround(def.min_size->height));
    }
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w.window = GTK_WINDOW(widget);
    gtk_window_set_title(w.window, def.title.c_str());
    gtk_window_set_default_size(w.window, static_cast<int>(std::lround(def.width)),
                                static_cast<int>(std::lround(def.height)));
    gtk_window_set_decorated(w.window, def.decorations);
    // A window the user cannot resize keeps min = max size hints, which the program changes on
    // every resize (GTK ignores resizes of a non-resizable window).
    if (!def.resizable)
        fix_window_size(w.window, static_cast<int>(std::lround(def.width)),
                        static_cast<int>(std::lround(def.height)));
    else if (def.min_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(def.min_size->width));
        hints.min_height = static_cast<int>(std::lround(def.min_size->height));
        gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_keep_above(w.window, def.always_on_top);
    gtk_window_set_keep_below(w.window, def.always_on_bottom && !def.always_on_top);
    // The application lives in the tray: no window of it shows in the task bar or pager.
    gtk_window_set_skip_taskbar_hint(w.window, TRUE);
    gtk_window_set_skip_pager_hint(w.window, TRUE);
    gtk_window_set_focus_on_map(w.window, def.focus);
    if (def.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
        g_signal_connect(widget, "draw", G_CALLBACK(on_draw_clear), nullptr);
    }
    if (def.position)
        gtk_window_move(w.window, static_cast<int>(std::lround(def.position->x)),
                        static_cast<int>(std::lround(def.position->y)));
    else if (def.center)
        gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);

    w.view = impl_->make_view(w, def);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));

    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &w);
    g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), &w);
    g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), &w);
    g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out), &w);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect_after(widget, "realize", G_CALLBACK(on_realize), &w);
    if (def.decorations) g_signal_connect(widget, "map-event", G_CALLBACK(on_map), &w);

    impl_->windows.emplace(def.label, std::move(owned));
    // Realizing gives the page its size while the window waits unmapped for the first load.
    gtk_widget_realize(widget);
    impl_->load(w, def.url);
    if (def.visible) impl_->show(w);
    return {};
}

bool GtkBackend::has_window(std::string_view label) const {
    return impl_->find(label);
}

std::vector<std::string> GtkBackend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : impl_->windows) out.push_back(label);
    return out;
}

void GtkBackend::close_window(std::string_view label) {
    if (WebWindow* w = impl_->find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
}

void GtkBackend::show_window(std::string_view label) {
    if (WebWindow* w = impl_->find(label)) impl_->show(*w);
}

void GtkBackend::hide_window(std::string_view label) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    w->show_pending = w->focus_pending = false;
    gtk_widget_hide(GTK_WIDGET(w->window));
}

void GtkBackend::focus_window(std::string_view label) {
    if (WebWindow* w = impl_->find(label)) impl_->present(*w);
}

void GtkBackend::unminimize_window(std::string_view label) {
    if (WebWindow* w = impl_->find(label)) gtk_window_deiconify(w->window);
}

void GtkBackend::center_window(std::string_view label) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    if (w->decorated && mapped_window(*w)) {
        keep_frame_in_work_area(*w, true);
        return;
    }
    GdkMonitor* m = monitor_of(*w);
    if (!m) return;
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    gtk_window_move(w->window, wa.x + (wa.width - width) / 2, wa.y + (wa.height - height) / 2);
}

bool GtkBackend::is_window_visible(std::string_view label) const {
    WebWindow* w = impl_->find(label);
    return w && (w->show_pending || gtk_widget_get_visible(GTK_WIDGET(w->window)));
}

void GtkBackend::set_position(std::string_view label, LogicalPosition pos) {
    if (WebWindow* w = impl_->find(label))
        gtk_window_move(w->window, static_cast<int>(std::lround(pos.x)),
                        static_cast<int>(std::lround(pos.y)));
}

void GtkBackend::set_size(std::string_view label, LogicalSize size) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    int width = std::max(1, static_cast<int>(std::lround(size.width)));
    int height = std::max(1, static_cast<int>(std::lround(size.height)));
    if (!w->resizable) fix_window_size(w->window, width, height);
    gtk_window_resize(w->window, width, height);
}

std::optional<PhysicalPosition> GtkBackend::outer_position(std::string_view label) const {
    WebWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    if (GdkWindow* gw = mapped_window(*w)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        return PhysicalPosition{frame.x * scale, frame.y * scale};
    }
    int x = 0, y = 0;
    gtk_window_get_position(w->window, &x, &y);
    return PhysicalPosition{x * scale, y * scale};
}

std::optional<PhysicalSize> GtkBackend::inner_size(std::string_view label) const {
    WebWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
    int width = 0, height = 0;
    gtk_window_get_size(w->window, &width, &height);
    return PhysicalSize{width * scale, height * scale};
}

double GtkBackend::scale_factor(std::string_view label) const {
    WebWindow* w = impl_->find(label);
    return w ? gtk_widget_get_scale_factor(GTK_WIDGET(w->window)) : 1.0;
}

std::optional<Monitor> GtkBackend::current_monitor(std::string_view label) const {
    WebWindow* w = impl_->find(label);
    if (!w) return std::nullopt;
    GdkMonitor* m = monitor_of(*w);
    if (!m) return std::nullopt;
    return to_monitor(m);
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return to_monitor(m);
}

void GtkBackend::set_always_on_top(std::string_view label, bool on) {
    if (WebWindow* w = impl_->find(label)) gtk_window_set_keep_above(w->window, on);
}

void GtkBackend::set_always_on_bottom(std::string_view label, bool on) {
    if (WebWindow* w = impl_->find(label)) gtk_window_set_keep_below(w->window, on);
}

std::vector<Monitor> GtkBackend::monitors() const {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(to_monitor(m));
    return out;
}

void GtkBackend::set_ignore_cursor_events(std::string_view label, bool ignore) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    w->input = ignore ? WebWindow::Input::Nothing : WebWindow::Input::Whole;
    w->rects.clear();
    impl_->apply_input_shape(*w);
}

void GtkBackend::set_input_shape(std::string_view label, const std::vector<InputRect>& rects) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    w->input = WebWindow::Input::Rects;
    w->rects = rects;
    impl_->apply_input_shape(*w);
}

void GtkBackend::start_dragging(std::string_view label) {
    WebWindow* w = impl_->find(label);
    if (!w) return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    // A drag started after the release would follow the pointer until the next click.
    if (!(mask & GDK_BUTTON1_MASK)) return;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
}

std::string GtkBackend::theme(std::string_view) const {
    return current_theme();
}

void GtkBackend::emit(std::string_view label, std::string_view event, const Json& payload) {
    if (!on_main_thread()) {
        post_to_main([this, label = std::string(label), event = std::string(event), payload] {
            emit(label, event, payload);
        });
        return;
    }
    if (!label.empty()) {
        if (WebWindow* w = impl_->find(label)) impl_->emit_to_window(*w, event, payload);
        return;
    }
    for (auto& [l, w] : impl_->windows) impl_->emit_to_window(*w, event, payload);
}

}  // namespace nimbalo::shell::gtk
