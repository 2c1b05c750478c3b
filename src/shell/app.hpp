#pragma once
// The desktop web-view application shell: managed state, windows, page commands, events, tray,
// shortcuts, the main-thread queue and the task runtime. One interface, two backends
// (shell/headless for tests and display-less runs, shell/gtk for X11 desktops).
//
// NOTE: this header is the contract other modules code against. Extend it; do not rename.
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace nimbalo::shell {

using Json = nlohmann::json;

// ---- geometry -------------------------------------------------------------------------------
struct LogicalPosition {
    double x = 0, y = 0;
};
struct LogicalSize {
    double width = 0, height = 0;
};
struct PhysicalPosition {
    int x = 0, y = 0;
};
struct PhysicalSize {
    int width = 0, height = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;  // work area (without panels)
    PhysicalSize work_size;
    double scale_factor = 1.0;
};

// ---- windows --------------------------------------------------------------------------------
struct WindowDef {
    std::string label;  // unique
    std::string url;    // page path below the app root with optional query: "index.html?x=1"
    std::string title;
    double width = 800, height = 600;  // logical
    std::optional<LogicalSize> min_size;
    std::optional<LogicalPosition> position;  // logical; none = let the backend choose
    bool center = false;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool focus = true;  // take focus when shown
    bool visible = true;
    // Composited on the GPU, as pages that draw WebGL need; otherwise the page is painted in
    // software, which holds far less memory per window. The software painter repaints what
    // changed over the old pixels without clearing them: in a transparent window, where a
    // translucent part of the page changes, earlier frames show through. Such a window is
    // composited too, even when it draws no WebGL.
    bool gpu = true;
    // In a web process of its own, which ends with the window, instead of the one the other
    // windows share: for a page opened now and then that decodes large images, whose memory the
    // shared process would keep for the rest of the day.
    bool own_process = false;
};

enum class WindowEventKind {
    Moved,
    Resized,
    ScaleFactorChanged,
    Focused,
    FocusLost,
    ThemeChanged,
    CloseRequested,
    Destroyed
};
struct WindowEvent {
    std::string label;
    WindowEventKind kind;
};

// ---- tray and menus -------------------------------------------------------------------------
struct MenuItem {
    enum class Kind { Normal, Check, Submenu, Separator };
    Kind kind = Kind::Normal;
    std::string id;  // "action:quit", "toggle:keyboard", "skin:cat" ...
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;         // hint only ("Ctrl+Shift+Q")
    std::vector<MenuItem> children;  // Submenu
};

struct TrayDef {
    std::string id;  // "main-tray"
    std::string tooltip;
    std::string title;
    std::vector<MenuItem> menu;
    std::string icon_png;  // the image's PNG bytes; an undecodable one shows the window icon
};

// ---- desktop services ------------------------------------------------------------------------
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;    // "*.json"
    std::vector<std::string> mime_types;  // "text/plain"
};

struct FileChooserDef {
    std::string title;
    std::vector<FileFilter> filters;
    std::string parent;  // label of the window the dialog belongs to; empty: none
};

// The chosen file's path as the file system spells it (bytes, not necessarily UTF-8), or none
// when the user cancelled; a failure when no dialog could be shown.
using ChosenFile = std::expected<std::optional<std::string>, std::string>;
// The clipboard's text (empty when it holds none), or why it could not be asked.
using ClipboardText = std::expected<std::string, std::string>;

// ---- page commands --------------------------------------------------------------------------
// A success value or a failure value (a JSON string, or a record where a command defines one).
using Reply = std::expected<Json, Json>;

class App;

// One call of a page command, as the dispatcher hands it to the command's body.
struct CommandCall {
    App& app;
    std::string name;
    Json args;                   // the argument object the page sent
    bool bytes_payload = false;  // the page sent raw bytes instead of an object
    std::string window;          // label of the calling window
};

enum class RunsOn { Main, Task, TaskPool };

struct Command {
    std::string name;  // page command ("quit_app") or plugin command ("plugin:window|show")
    RunsOn runs_on = RunsOn::Main;
    std::function<Reply(CommandCall&)> body;
    // Reply when the body ends abnormally (throws); "{}" holds the reason. Empty: the reason alone.
    std::string abnormal_end;
};

// Decides whether the page in `window` may call the plugin command `key` ("plugin:<p>|<c>");
// a refusal carries the text the page receives.
using GrantCheck =
    std::function<std::expected<void, std::string>(std::string_view window, std::string_view key)>;

// An invoke from a page: the shell answers exactly once through `respond`.
struct Invoke {
    std::string command;
    Json args;
    bool bytes_payload = false;
    std::string window;
    std::function<void(Reply)> respond;
};

// A rectangle of a window's input shape.
struct InputRect {
    int x = 0, y = 0, width = 0, height = 0;  // logical, relative to the window
};

// ---- the backend seam -----------------------------------------------------------------------
// Window operations are addressed by label and run on the main thread only.
class Backend {
  public:
    virtual ~Backend() = default;

    // Called once by the App that owns this backend; backends deliver invokes
    // (App::handle_invoke) and window events (App::dispatch_window_event) to it.
    virtual void attach(App& app) { (void)app; }

    // Runs the event loop on the calling (main) thread until exit; returns the exit code.
    // `ready` runs once on the main thread when the loop exists.
    virtual int run(std::function<void()> ready) = 0;
    // Safe from any thread; never waits for the main thread.
    virtual void post_to_main(std::function<void()> fn) = 0;
    virtual bool on_main_thread() const = 0;
    virtual void request_exit(int code) = 0;  // main thread

    virtual std::expected<void, std::string> create_window(const WindowDef& def) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual void close_window(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void center_window(std::string_view label) = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;
    virtual void set_position(std::string_view label, LogicalPosition pos) = 0;
    virtual void set_size(std::string_view label, LogicalSize size) = 0;
    virtual std::optional<PhysicalPosition> outer_position(std::string_view label) const = 0;
    virtual std::optional<PhysicalSize> inner_size(std::string_view label) const = 0;
    virtual double scale_factor(std::string_view label) const = 0;
    virtual std::optional<Monitor> current_monitor(std::string_view label) const = 0;
    // The primary monitor, else the first one; none without a monitor.
    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual void set_always_on_top(std::string_view label, bool on) = 0;
    // Keeps the window below every other window (pinned to the desktop).
    virtual void set_always_on_bottom(std::string_view label, bool on) = 0;
    // Every monitor of the display; empty without one.
    virtual std::vector<Monitor> monitors() const = 0;
    virtual void set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    // Pointer input only inside these rectangles (an empty list: nowhere);
    // set_ignore_cursor_events(false) restores whole-window input.
    virtual void set_input_shape(std::string_view label, const std::vector<InputRect>& rects) = 0;
    virtual void start_dragging(std::string_view label) = 0;
    virtual std::string theme(std::string_view label) const = 0;  // "light" | "dark"

    // Events to the pages: to every window (label empty) or to one window.
    virtual void emit(std::string_view label, std::string_view event, const Json& payload) = 0;

    // The icon of every window (PNG bytes, one per size); main thread.
    virtual void set_window_icons(const std::vector<std::string>& pngs) = 0;

    virtual void set_tray(const TrayDef& tray) = 0;
    virtual void set_tray_title(const std::string& title) = 0;
    virtual void set_tray_tooltip(const std::string& tooltip) = 0;
    virtual void set_menu_item_text(std::string_view id, const std::string& text) = 0;
    virtual void set_menu_item_checked(std::string_view id, bool checked) = 0;
    virtual void set_menu_item_enabled(std::string_view id, bool enabled) = 0;
    // Tray menu activations by the user (item id), on the main thread. A check mark set by the
    // program through set_menu_item_checked never reaches the handler.
    virtual void on_menu_event(std::function<void(const std::string& id)> handler) {
        (void)handler;
    }

    // Global shortcut ("CommandOrControl+Shift+Q"): `on_press` on the main thread, repeats ignored.
    virtual std::expected<void, std::string> register_shortcut(const std::string& accelerator,
                                                               std::function<void()> on_press) = 0;

    // Desktop services, main thread. `done` runs exactly once, on the main thread, when the
    // answer is there (a dialog waits for the user, the clipboard for its owner). Without a
    // desktop they fail.
    virtual void choose_file(const FileChooserDef& def, std::function<void(ChosenFile)> done) {
        (void)def;
        done(std::unexpected(std::string("no desktop")));
    }
    virtual void read_clipboard_text(std::function<void(ClipboardText)> done) {
        done(std::unexpected(std::string("no desktop")));
    }
    // Makes this process the owner of the clipboard, holding `text`; other programs' requests are
    // answered later from the event loop, so nothing waits here.
    virtual std::expected<void, std::string> write_clipboard_text(const std::string& text) {
        (void)text;
        return std::unexpected(std::string("no desktop"));
    }
    // Puts a PNG image on the clipboard; this process offers it until another owner takes the
    // clipboard (nothing waits on the selection). Fails when the bytes are not a PNG image.
    virtual std::expected<void, std::string> write_clipboard_image(const std::string& png) {
        (void)png;
        return std::unexpected(std::string("no desktop"));
    }
    // Shows the file or folder selected in the file manager, without waiting for it. Fails only
    // when nothing could be started.
    virtual std::expected<void, std::string> reveal_item(const std::string& path) {
        (void)path;
        return std::unexpected(std::string("no desktop"));
    }
    // Opens a web address in the user's browser, without waiting for it. Fails only when nothing
    // could be started.
    virtual std::expected<void, std::string> open_url(const std::string& url) {
        (void)url;
        return std::unexpected(std::string("no desktop"));
    }
};

// ---- the application ------------------------------------------------------------------------
// Everything a module needs of the shell. Safe to call from any thread unless noted.
class App {
  public:
    explicit App(std::unique_ptr<Backend> backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Managed state: at most one value per type, registered before run(), kept until exit.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        manage_erased(typeid(T), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Page commands. Owners register theirs before run(); unknown names answer
    // "Command {} not found". A later registration of a name replaces the earlier one.
    void add_command(Command command);
    std::optional<RunsOn> runs_on(std::string_view name) const;  // none when not registered
    std::vector<std::string> command_names() const;              // sorted
    // Entry point of every invoke from a page, from any thread; answers exactly once. Plugin
    // commands ("plugin:<p>|<c>") must pass the grant check (which knows every plugin command)
    // and be registered; the default check refuses everything with "Command {} not allowed by
    // ACL" ({} = <c>).
    void handle_invoke(Invoke invoke);
    void set_grant_check(GrantCheck check);

    // Events to the pages. Payloads travel as JSON data.
    void emit(std::string_view event, const Json& payload);
    void emit_to(std::string_view label, std::string_view event, const Json& payload);

    void set_setup(std::function<std::expected<void, std::string>(App&)> setup);
    void on_window_event(std::function<void(App&, const WindowEvent&)> hook);
    // A handler of one window's events, run after the hook above; a later registration for the
    // same label replaces the earlier one.
    void on_window_event_of(std::string label,
                            std::function<void(App&, const WindowEvent&)> handler);
    void dispatch_window_event(const WindowEvent& event);  // called by backends

    // Main thread: runs inline when already there, otherwise queued (never blocks).
    void post_to_main(std::function<void()> fn);
    bool on_main_thread() const;
    // Async runtime (worker threads) and the growing blocking pool.
    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);

    // Creates the configured windows, runs setup, runs the loop; returns the exit code.
    int run(const std::vector<WindowDef>& initial_windows);
    void exit(int code);
    void restart();

    Backend& backend() { return *backend_; }
    const Backend& backend() const { return *backend_; }

  private:
    void manage_erased(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_erased(std::type_index type) const;

    struct Impl;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nimbalo::shell
