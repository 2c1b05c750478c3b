#pragma once
// Shared state of the GTK backend's parts (windows, web, tray, shortcuts). Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/accelerator.hpp"
#include "shell/gtk/gtk_backend.hpp"

typedef struct _AppIndicator AppIndicator;

namespace nimbalo::shell::gtk {

inline constexpr std::string_view kScheme = "nimbalo";
inline constexpr std::string_view kAppOrigin = "nimbalo://localhost";
inline constexpr std::string_view kAppRoot = "nimbalo://localhost/";

struct WebWindow {
    GtkBackend::Impl* owner = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool resizable = true;
    bool own_process = false;  // see WindowDef::own_process
    // A window with a frame (title bar, borders) is kept inside the work area once the window
    // manager has framed it; `centre_on_map` centres it then (its definition asked for the middle).
    bool decorated = false;
    bool centre_on_map = false;
    int min_width = 0, min_height = 0;
    // Events the page listens to (recorded when a listen call was granted).
    std::set<std::string, std::less<>> listening;
    // Pointer input: whole window, none (click-through) or the given rectangles.
    enum class Input { Whole, Nothing, Rects } input = Input::Whole;
    std::vector<InputRect> rects;
    // Last geometry seen, to tell moves from resizes.
    int x = INT_MIN, y = INT_MIN, width = -1, height = -1;
    // Recovery after the page's web process died: reloads in a row, when the last one started,
    // and the pending reload (a GLib source id, 0 when none).
    // A window is first mapped once its page has loaded, so that it never shows an empty frame;
    // until then a show (and focus) asked for waits here.
    bool page_loaded = false;
    bool show_pending = false;
    bool focus_pending = false;
    int reloads = 0;
    gint64 reloaded_at = 0;
    guint reload_source = 0;
};

struct MenuEntry {
    GtkWidget* widget = nullptr;
    gulong handler = 0;  // "activate" handler, blocked while the program changes the item
};

struct Shortcut {
    std::string text;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier mask
    std::function<void()> on_press;
    bool held = false;
};

struct GtkBackend::Impl {
    GtkBackend* self = nullptr;
    std::thread::id main_thread;
    App* app = nullptr;
    int exit_code = 0;
    bool running = false;
    bool exit_requested = false;

    WebKitWebContext* context = nullptr;
    WebKitSettings* settings = nullptr;           // windows composited on the GPU
    WebKitSettings* software_settings = nullptr;  // windows painted in software
    std::string test_pages;                       // NIMBALO_TEST_PAGES
    std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows;

    std::vector<std::string> window_icons;  // PNG bytes, the tray's stand-in image
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::map<std::string, MenuEntry, std::less<>> menu_items;
    std::function<void(const std::string&)> menu_handler;

    std::vector<Shortcut> shortcuts;
    unsigned lock_masks[3] = {0, 0, 0};  // Caps Lock, Num Lock, Scroll Lock
    bool key_filter_installed = false;

    WebWindow* find(std::string_view label) const;
    void dispatch(WebWindow& w, WindowEventKind kind);
    void emit_to_window(WebWindow& w, std::string_view event, const Json& payload);
    void apply_input_shape(WebWindow& w);
    void show(WebWindow& w);
    void present(WebWindow& w);
    void page_ready(WebWindow& w);

    // web.cpp
    void init_web(const std::string& identifier, bool software_rendering);
    WebKitWebView* make_view(WebWindow& w, const WindowDef& def);
    void load(WebWindow& w, const std::string& url);
    void serve(WebKitURISchemeRequest* request);
    void handle_message(WebWindow& w, JSCValue* message, WebKitScriptMessageReply* reply);

    // tray.cpp
    GtkWidget* make_menu_item(const MenuItem& item);

    // shortcuts.cpp
    bool on_key_event(void* xevent);
};

// The app data folder ($XDG_DATA_HOME/<identifier>) and cache folder.
std::string app_data_dir(const std::string& identifier);
std::string app_cache_dir(const std::string& identifier);

// Runs fn on the main thread's loop later; exceptions are caught and dropped.
void queue_on_main(std::function<void()> fn);

}  // namespace nimbalo::shell::gtk
