// The GTK tray on an X server of its own (Xvfb) with a small system tray of the test's own, as
// panels without indicator support host it: the menu shows shortcut hints as the program writes
// them, and the tray icon docks without GTK complaining.
// gtest comes before Xlib, whose macros (None, Bool) clash with its names.
// clang-format off
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/gtk_backend.hpp"
#include "x_server.hpp"

// The GUI libraries keep what they allocate at start-up (font lists, the bus connection) to the
// end of the process; a leak check of this program skips them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

namespace nimbalo::shell::gtk {
namespace {

// Takes the tray selection and docks every icon that asks, as an XEmbed system tray does.
class SystemTray {
  public:
    explicit SystemTray(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) return;
        Window root = DefaultRootWindow(display_);
        window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 32, 0, 0, 0);
        Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        long horizontal = 0;
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&horizontal), 1);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = root;
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, root, False, StructureNotifyMask, &manager);
        XMapWindow(display_, window_);
        XFlush(display_);
        thread_ = std::thread([this] { serve(); });
    }
    ~SystemTray() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    int docked() const { return docked_; }

  private:
    void serve() {
        const Atom opcode = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        const Atom xembed = XInternAtom(display_, "_XEMBED", False);
        int x = 0;
        while (!stop_) {
            if (!XPending(display_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == ConfigureRequest) {
                hold_slot(e.xconfigurerequest.window);
                continue;
            }
            if (e.type != ClientMessage || e.xclient.message_type != opcode ||
                e.xclient.data.l[1] != 0)  // SYSTEM_TRAY_REQUEST_DOCK
                continue;
            const Window icon = static_cast<Window>(e.xclient.data.l[2]);
            Window socket = XCreateSimpleWindow(display_, window_, x, 0, 24, 24, 0, 0, 0);
            x += 24;
            // the slot's size is the tray's to give: an icon's own resizes come here as requests
            XSelectInput(display_, socket, SubstructureRedirectMask);
            XMapWindow(display_, socket);
            XReparentWindow(display_, icon, socket, 0, 0);
            XResizeWindow(display_, icon, kSlot, kSlot);
            XMapWindow(display_, icon);
            XEvent notify{};
            notify.xclient.type = ClientMessage;
            notify.xclient.window = icon;
            notify.xclient.message_type = xembed;
            notify.xclient.format = 32;
            notify.xclient.data.l[0] = CurrentTime;
            notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
            notify.xclient.data.l[3] = static_cast<long>(socket);
            XSendEvent(display_, icon, False, NoEventMask, &notify);
            XFlush(display_);
            ++docked_;
        }
    }

    // Refuses an icon's resize as a manager does: the icon keeps the slot, and hears so in a
    // synthetic configure event, in root coordinates, without which it would wait for an answer.
    void hold_slot(Window icon) {
        XResizeWindow(display_, icon, kSlot, kSlot);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, icon, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        XEvent notify{};
        notify.xconfigure.type = ConfigureNotify;
        notify.xconfigure.event = icon;
        notify.xconfigure.window = icon;
        notify.xconfigure.x = x;
        notify.xconfigure.y = y;
        notify.xconfigure.width = kSlot;
        notify.xconfigure.height = kSlot;
        XSendEvent(display_, icon, False, StructureNotifyMask, &notify);
        XFlush(display_);
    }

    static constexpr int kSlot = 22;  // the tray's icon size
    Display* display_;
    Window window_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> docked_{0};
};

// What a menu entry shows: the texts of its labels, an accelerator label's shortcut as GTK
// writes it.
std::vector<std::string> shown_texts(GtkWidget* widget) {
    std::vector<std::string> out;
    if (GTK_IS_LABEL(widget)) {
        out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        if (GTK_IS_ACCEL_LABEL(widget)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accel_label_get_accel(GTK_ACCEL_LABEL(widget), &key, &mods);
            if (key) {
                gchar* text = gtk_accelerator_get_label(key, mods);
                out.emplace_back(text);
                g_free(text);
            }
        }
    } else if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) {
            auto more = shown_texts(GTK_WIDGET(c->data));
            out.insert(out.end(), more.begin(), more.end());
        }
        g_list_free(children);
    }
    return out;
}

// The entries of every menu GTK holds, each as the texts it shows.
std::vector<std::vector<std::string>> menu_entries() {
    std::vector<std::vector<std::string>> out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (!GTK_IS_MENU(child)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i; i = i->next) out.push_back(shown_texts(GTK_WIDGET(i->data)));
        g_list_free(items);
    }
    g_list_free(toplevels);
    return out;
}

// The tooltip of the docked tray icon's window, or "" when there is none.
std::string tray_icon_tooltip() {
    std::string out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        if (std::string_view(G_OBJECT_TYPE_NAME(t->data)) != "GtkTrayIcon") continue;
        if (gchar* text = gtk_widget_get_tooltip_text(GTK_WIDGET(t->data))) {
            out = text;
            g_free(text);
        }
    }
    g_list_free(toplevels);
    return out;
}

// The picture the docked tray icon shows: its width and height in pixels, 0 x 0 when it is not
// a picture drawn for the slot.
std::pair<int, int> tray_icon_picture() {
    std::pair<int, int> out{0, 0};
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next) {
        if (std::string_view(G_OBJECT_TYPE_NAME(t->data)) != "GtkTrayIcon") continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (!GTK_IS_IMAGE(child) || gtk_image_get_storage_type(GTK_IMAGE(child)) != GTK_IMAGE_SURFACE)
            continue;
        cairo_surface_t* surface = nullptr;
        g_object_get(child, "surface", &surface, nullptr);
        if (!surface) continue;
        out = {cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
        cairo_surface_destroy(surface);
    }
    g_list_free(toplevels);
    return out;
}

// A square PNG of `size` pixels.
std::string png_of_size(int size) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, 0x202020ff);
    gchar* data = nullptr;
    gsize length = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &data, &length, "png", nullptr, nullptr);
    std::string out(data, length);
    g_free(data);
    g_object_unref(pixbuf);
    return out;
}

// One turn of the main loop, or a short rest when nothing waits.
void pump() {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
}

int criticals = 0;

void count_criticals(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    ++criticals;
    ADD_FAILURE() << message;
}

TEST(GtkTray, HintsAsWrittenAndAQuietDockInAnXEmbedTray) {
    testing::XServer server(280, 300);
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb here";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no indicator host: the tray icon stands in
    setenv("NO_AT_BRIDGE", "1", 1);          // no accessibility bus either
    SystemTray tray(server.display());
    auto backend = GtkBackend::create("dev.nimbalo.test", true);
    ASSERT_TRUE(backend);
    g_log_set_handler("Gdk", G_LOG_LEVEL_CRITICAL, count_criticals, nullptr);

    MenuItem peek;
    peek.kind = MenuItem::Kind::Check;
    peek.id = "toggle:peek";
    peek.text = "贴边躲猫猫";
    peek.accelerator = "Ctrl+Shift+H";
    MenuItem plain;
    plain.id = "action:open-menu";
    plain.text = "打开控制中心面板";
    TrayDef def;
    def.id = "main-tray";
    def.tooltip = "Nimbalo";
    def.menu = {peek, plain};
    def.icon_png = png_of_size(64);
    backend->set_tray(def);
    backend->set_menu_item_text("toggle:peek", "贴边躲猫猫 · 已贴边");

    // the icon docks; then a while for the configure answers that follow
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tray.docked() == 0 && std::chrono::steady_clock::now() < until) pump();
    ASSERT_GT(tray.docked(), 0) << "the tray icon never asked to dock";
    for (int i = 0; i < 100; ++i) pump();
    EXPECT_EQ(criticals, 0);
    // the 64-pixel image, drawn for the tray's 22-pixel slot (GTK's own would take a stock size)
    // once the slot's size has arrived, which a loaded machine may take a while to deliver
    const std::pair<int, int> slot{22, 22};
    const auto sized = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tray_icon_picture() != slot && std::chrono::steady_clock::now() < sized) pump();
    EXPECT_EQ(tray_icon_picture(), slot);

    using Texts = std::vector<std::string>;
    EXPECT_EQ(menu_entries(), (std::vector<Texts>{{"贴边躲猫猫 · 已贴边", "Ctrl+Shift+H"},
                                                  {"打开控制中心面板"}}));

    // the tooltip follows the app's later changes
    EXPECT_EQ(tray_icon_tooltip(), "Nimbalo");
    backend->set_tray_tooltip("Nimbalo · 2 个 AI 工作中");
    for (int i = 0; i < 20 && tray_icon_tooltip() != "Nimbalo · 2 个 AI 工作中"; ++i) pump();
    EXPECT_EQ(tray_icon_tooltip(), "Nimbalo · 2 个 AI 工作中");
}

}  // namespace
}  // namespace nimbalo::shell::gtk
