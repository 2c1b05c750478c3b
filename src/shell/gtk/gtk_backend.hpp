#pragma once
// The X11 desktop backend: GtkWindow + WebKitWebView per window, one web context with one
// persistent data store for all pages (one origin "nimbalo://localhost", one local storage),
// the app scheme serving the embedded pages, page IPC, tray and global shortcuts.
//
// Test-only environment (never set in normal use):
//   NIMBALO_TEST_PAGES=<dir>      files in <dir> are served under the app scheme in place of the
//                                 embedded ones (missing files still come from the executable)
//   NIMBALO_TEST_WINDOWS=<list>   "label=page.html,label2=page2.html": extra windows opened after
//                                 the configured ones
#include <memory>

#include "shell/app.hpp"

namespace nimbalo::shell::gtk {

class GtkBackend final : public Backend {
  public:
    // Opens the display; nothing when GTK cannot be initialised (no X server). `identifier`
    // (reverse-DNS) names the folders of the pages' persistent data and cache. With
    // `software_rendering` the web processes paint pages and canvases on the CPU. Call it before
    // the process starts other threads: it sets the environment the web processes inherit.
    static std::unique_ptr<GtkBackend> create(const std::string& identifier,
                                              bool software_rendering);
    // Whether the X display answers within about 5 s: one that refuses is tried again (a session
    // still starting, a loaded X server), one that takes the connection and stays silent is given
    // up when the time is over. Says so in one line when it does not answer. Ask it before
    // anything else opens the display, the renderer probe included.
    static bool wait_for_display();
    ~GtkBackend() override;

    // Invokes, window events and menu events go to `app` from now on.
    void attach(App& app) override;

    int run(std::function<void()> ready) override;
    void post_to_main(std::function<void()> fn) override;
    bool on_main_thread() const override;
    void request_exit(int code) override;

    std::expected<void, std::string> create_window(const WindowDef& def) override;
    bool has_window(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    void close_window(std::string_view label) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void center_window(std::string_view label) override;
    bool is_window_visible(std::string_view label) const override;
    void set_position(std::string_view label, LogicalPosition pos) override;
    void set_size(std::string_view label, LogicalSize size) override;
    std::optional<PhysicalPosition> outer_position(std::string_view label) const override;
    std::optional<PhysicalSize> inner_size(std::string_view label) const override;
    double scale_factor(std::string_view label) const override;
    std::optional<Monitor> current_monitor(std::string_view label) const override;
    std::optional<Monitor> primary_monitor() const override;
    void set_always_on_top(std::string_view label, bool on) override;
    void set_always_on_bottom(std::string_view label, bool on) override;
    std::vector<Monitor> monitors() const override;
    void set_ignore_cursor_events(std::string_view label, bool ignore) override;
    void set_input_shape(std::string_view label, const std::vector<InputRect>& rects) override;
    void start_dragging(std::string_view label) override;
    std::string theme(std::string_view label) const override;

    void emit(std::string_view label, std::string_view event, const Json& payload) override;

    void set_window_icons(const std::vector<std::string>& pngs) override;
    void set_tray(const TrayDef& tray) override;
    void set_tray_title(const std::string& title) override;
    void set_tray_tooltip(const std::string& tooltip) override;
    void set_menu_item_text(std::string_view id, const std::string& text) override;
    void set_menu_item_checked(std::string_view id, bool checked) override;
    void set_menu_item_enabled(std::string_view id, bool enabled) override;
    void on_menu_event(std::function<void(const std::string& id)> handler) override;

    std::expected<void, std::string> register_shortcut(const std::string& accelerator,
                                                       std::function<void()> on_press) override;

    // GtkFileChooserNative; the GTK clipboard; org.freedesktop.FileManager1 over D-Bus, else
    // xdg-open of the folder (desktop_services.cpp).
    void choose_file(const FileChooserDef& def, std::function<void(ChosenFile)> done) override;
    std::expected<void, std::string> write_clipboard_text(const std::string& text) override;
    void read_clipboard_text(std::function<void(ClipboardText)> done) override;
    std::expected<void, std::string> write_clipboard_image(const std::string& png) override;
    std::expected<void, std::string> reveal_item(const std::string& path) override;
    // xdg-open with the address as its one argument (desktop_services.cpp).
    std::expected<void, std::string> open_url(const std::string& url) override;

    struct Impl;

  private:
    GtkBackend();
    std::unique_ptr<Impl> impl_;
};

}  // namespace nimbalo::shell::gtk
