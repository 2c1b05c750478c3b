#pragma once
// The two desktop widget windows: `quota-widget` (the quota board) and `zoma-widget` (today's
// keys and tokens). Opening, re-showing, layer, size and placement, the option changes the
// pages send, and the page commands of both widgets.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ai_quota/records.hpp"
#include "shell/app.hpp"

namespace nimbalo::zoma_widget {

inline constexpr const char* kQuotaWidgetLabel = "quota-widget";
inline constexpr const char* kZomaWidgetLabel = "zoma-widget";

// Main thread; errors of the shell (a window that is gone) are ignored.
void set_window_position(shell::Backend& backend, std::string_view label, double x, double y);
// On top: clears always-on-bottom, then sets always-on-top; otherwise the reverse.
void set_widget_layer(shell::Backend& backend, std::string_view label, bool on_top);

// Options as a page sends them; each absent when not given.
struct WidgetOptions {
    std::optional<bool> always_on_top;
    std::optional<bool> compact;
    std::optional<std::string> theme;
    std::optional<std::uint8_t> opacity;
    std::optional<std::string> snap;
    std::optional<bool> auto_open;
    std::optional<shell::LogicalPosition> pos;
};

// Any thread (window work goes to the main thread).
std::expected<void, std::string> open_zoma_widget_window(shell::App& app,
                                                         std::optional<bool> always_on_top,
                                                         std::optional<std::string> corner,
                                                         bool focus);
std::expected<void, std::string> open_quota_widget_window(shell::App& app,
                                                          std::optional<std::string> mode,
                                                          bool focus);
std::expected<ai_quota::WidgetPrefs, std::string> apply_zoma_widget_options(
    shell::App& app, const WidgetOptions& options);
std::expected<ai_quota::WidgetPrefs, std::string> apply_quota_widget_options(
    shell::App& app, const WidgetOptions& options);
// Both pinned to the desktop: the quota widget top-right, the daily-usage widget bottom-left.
std::expected<void, std::string> open_both_widget_windows(shell::App& app);
// Main thread: closes `quota-widget`, then `zoma-widget`, each where open.
void close_desktop_widget_windows(shell::App& app);

// The opening tasks of the tray and the start-up; each drops the opening's error.
void task_open_quota_widget(shell::App& app, const std::string& mode, bool focus);
void task_open_zoma_widget(shell::App& app, bool focus);
void task_open_both_widgets(shell::App& app);
// Start those tasks on the async runtime and return at once.
void spawn_quota_widget_task(shell::App& app, std::string mode, bool focus);
void spawn_zoma_widget_task(shell::App& app, bool focus);
void spawn_both_widgets_task(shell::App& app);

// Whether the user set the quota widget (in the quota store) or the daily-usage widget (in
// zoma-widget.json) to open with the application; false without a home folder.
bool quota_widget_auto_open();
bool zoma_widget_auto_open();
// Start-up: on the async runtime (the store lock is never waited for on the main thread), opens
// each widget whose `auto_open` is set, the quota widget in mode "card".
void spawn_auto_open_widgets(shell::App& app, bool focus);

// `get_zoma_widget_prefs`, `set_zoma_widget_options`, `open_zoma_widget`,
// `open_both_desktop_widgets`, `close_all_desktop_widgets`, `open_quota_widget`,
// `set_quota_widget_options`.
void register_widget_commands(shell::App& app);

}  // namespace nimbalo::zoma_widget
