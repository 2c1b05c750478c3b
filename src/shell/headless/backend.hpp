#pragma once
// The backend without a display: windows are records, events and tray changes are recorded, and
// the main thread runs a plain job queue. Used by the tests and by display-less runs.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/app.hpp"

namespace nimbalo::shell::headless {

struct WindowRecord {
    WindowDef def;
    LogicalPosition position;
    LogicalSize size;
    bool visible = false;
    bool focused = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool ignore_cursor_events = false;  // true also while an input shape is set
    std::optional<std::vector<InputRect>> input_shape;
    int drag_starts = 0;
    int focus_requests = 0;
    int unminimize_requests = 0;
};

struct EventRecord {
    std::string label;  // empty: every window
    std::string event;
    Json payload;
};

struct MenuChange {
    enum class Kind { Text, Checked, Enabled };
    std::string id;
    Kind kind;
    std::string text;   // Text
    bool flag = false;  // Checked, Enabled
};

struct TrayRecord {
    std::optional<TrayDef> tray;
    std::string title;
    std::string tooltip;
    std::vector<MenuChange> changes;  // in order, as many of the latest as events are kept
};

class HeadlessBackend : public Backend {
  public:
    static constexpr std::size_t kEventLimit = 4096;
    // The recorded events' payloads, as compact JSON, stay under this many bytes together.
    static constexpr std::size_t kEventBytesLimit = 8 * 1024 * 1024;

    // One 1920 x 1080 monitor with a 25-pixel panel at the top, scale 1. At most
    // `event_limit` events and as many tray changes are recorded (the latest); the tests read
    // them, a display-less run keeps only a few.
    explicit HeadlessBackend(std::size_t event_limit = kEventLimit);

    // ---- Backend ----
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
    std::optional<Monitor> primary_monitor() const override;  // the first of set_monitors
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

    std::expected<void, std::string> register_shortcut(const std::string& accelerator,
                                                       std::function<void()> on_press) override;

    // Answered at once from what the tests set (by default: no desktop); reveals and opened
    // addresses are recorded.
    void choose_file(const FileChooserDef& def, std::function<void(ChosenFile)> done) override;
    void read_clipboard_text(std::function<void(ClipboardText)> done) override;
    // The text becomes what later reads answer.
    std::expected<void, std::string> write_clipboard_text(const std::string& text) override;
    std::expected<void, std::string> write_clipboard_image(const std::string& png) override;
    std::expected<void, std::string> reveal_item(const std::string& path) override;
    std::expected<void, std::string> open_url(const std::string& url) override;

    // ---- records (any thread) ----
    std::optional<WindowRecord> window(std::string_view label) const;
    std::vector<EventRecord> events() const;  // the latest recorded, oldest first
    void clear_events();
    TrayRecord tray() const;
    std::vector<std::string> window_icons() const;
    std::vector<std::string> shortcuts() const;  // registered accelerators, in order
    bool running() const;
    std::vector<FileChooserDef> chooser_requests() const;
    std::vector<std::string> revealed() const;  // paths, in order
    std::optional<std::string> clipboard_image() const;  // the last image written, if any
    std::vector<std::string> opened_urls() const;  // addresses, in order

    // ---- driving it from tests (any thread) ----
    void set_monitors(std::vector<Monitor> monitors);
    void set_theme(std::string theme);
    // The next registration of `accelerator` fails with `error`.
    void refuse_shortcut(const std::string& accelerator, std::string error);
    // Runs the shortcut's handler on the main thread; false when it is not registered.
    bool press_shortcut(const std::string& accelerator);
    // What every later file dialog and clipboard read answers.
    void set_chosen_file(ChosenFile answer);
    void set_clipboard_text(ClipboardText answer);
    // Every later image write to the clipboard fails with `error` (none: writes succeed).
    void refuse_clipboard_image(std::optional<std::string> error);
    // Every later reveal fails with `error` (none: reveals succeed).
    void refuse_reveal(std::optional<std::string> error);
    // Every later opening of an address fails with `error` (none: openings succeed).
    void refuse_open_url(std::optional<std::string> error);

  private:
    // An event as recorded: its payload kept as compact JSON text, which holds a fraction of
    // the memory of the parsed value and is what the byte limit counts.
    struct StoredEvent {
        std::string label;
        std::string event;
        std::string payload;
    };

    const WindowRecord* find(std::string_view label) const;          // lock held
    WindowRecord* find(std::string_view label);                      // lock held
    std::optional<Monitor> monitor_of(const WindowRecord& w) const;  // lock held
    void notify(std::string_view label, WindowEventKind kind);       // main thread, lock free
    void record_change(MenuChange change);                           // lock held

    App* app_ = nullptr;
    std::atomic<std::thread::id> main_thread_{};

    mutable std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<std::function<void()>> queue_;
    std::optional<int> exit_code_;
    bool running_ = false;

    mutable std::mutex mutex_;  // everything below
    std::vector<WindowRecord> windows_;
    std::size_t event_limit_;
    std::deque<StoredEvent> events_;
    std::size_t events_total_bytes_ = 0;  // of the stored events' labels, names and payloads
    TrayRecord tray_;
    std::vector<std::pair<std::string, std::function<void()>>> shortcuts_;
    std::map<std::string, std::string> refused_shortcuts_;
    std::vector<std::string> window_icons_;
    std::vector<Monitor> monitors_;
    std::string theme_ = "light";
    ChosenFile chosen_file_ = std::unexpected(std::string("no desktop"));
    ClipboardText clipboard_ = std::unexpected(std::string("no desktop"));
    std::optional<std::string> reveal_error_;
    std::optional<std::string> clipboard_image_;
    std::optional<std::string> clipboard_image_error_;
    std::vector<FileChooserDef> chooser_requests_;
    std::vector<std::string> revealed_;
    std::optional<std::string> open_url_error_;
    std::vector<std::string> opened_urls_;
};

}  // namespace nimbalo::shell::headless
