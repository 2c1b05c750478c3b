#include "zoma_widget/widget_windows.hpp"

#include <cmath>

#include "ai_quota/store.hpp"
#include "common/home.hpp"
#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"
#include "zoma_widget/widget_placement.hpp"
#include "zoma_widget/widget_prefs.hpp"

namespace nimbalo::zoma_widget {

namespace {

using ai_quota::WidgetPrefs;
using shell::CommandCall;
using shell::LogicalSize;
using shell::Reply;

constexpr const char* kNoHome = "无法定位用户主目录";

LogicalSize zoma_size(bool compact) {
    return compact ? LogicalSize{254, 272} : LogicalSize{412, 324};
}
LogicalSize quota_size(bool compact) {
    return compact ? LogicalSize{420, 264} : LogicalSize{420, 544};
}

// Runs window work on the main thread: at once when already there, else waits for it. A wait
// that gives up leaves the work queued, so the work holds copies, never references to the
// caller's locals (the application itself lives as long as the process).
template <class F>
auto on_main(shell::App& app, F fn) -> std::optional<decltype(fn())> {
    if (app.on_main_thread()) return fn();
    return shell::run_on_main(app, std::move(fn));
}

// The mode travels in the page's query: everything but unreserved characters is escaped.
std::string query_escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                                (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

shell::WindowDef widget_window_def(const char* label, std::string url, const char* title,
                                   LogicalSize size, std::optional<shell::LogicalPosition> pos,
                                   bool on_top, bool focus) {
    shell::WindowDef d;
    d.label = label;
    d.url = std::move(url);
    d.title = title;
    d.width = size.width;
    d.height = size.height;
    d.position = pos;
    d.decorations = false;
    d.transparent = true;
    d.shadow = false;
    d.always_on_top = false;
    d.always_on_bottom = !on_top;
    d.skip_taskbar = true;
    d.resizable = false;
    d.focus = focus;
    d.visible = true;
    d.gpu = true;  // translucent cards whose contents change: composited, see WindowDef::gpu
    return d;
}

void show_widget(shell::Backend& b, const char* label, bool on_top, bool focus) {
    set_widget_layer(b, label, on_top);
    b.show_window(label);
    if (focus) b.focus_window(label);
}

std::string main_thread_lost(const char* prefix) {
    return std::string(prefix) + "the main thread did not answer";
}

LogicalSize widget_size(WidgetKind kind, bool compact) {
    return kind == WidgetKind::Quota ? quota_size(compact) : zoma_size(compact);
}

// Where a snap puts the widget, for either size. Worked out before the preferences are loaded,
// so that the quota store's lock is never held while waiting for the main thread (which may
// itself be waiting for that lock in `set_quota_widget_options`).
struct SnapSpots {
    std::optional<shell::LogicalPosition> full, compact;
};

SnapSpots snap_spots(shell::App& app, WidgetKind kind, const WidgetOptions& o) {
    if (!o.snap) return {};
    auto spots = on_main(app, [&app, kind, corner = *o.snap] {
        shell::Backend& b = app.backend();
        return SnapSpots{place_widget(b, kind, corner, widget_size(kind, false)),
                         place_widget(b, kind, corner, widget_size(kind, true))};
    });
    return spots.value_or(SnapSpots{});
}

// The window half of an option change: layer, size, then the snapped position. Errors of the
// window calls are ignored.
void apply_window_options(shell::App& app, WidgetKind kind, const WidgetOptions& o,
                          const WidgetPrefs& prefs, bool snapped) {
    (void)on_main(app, [&app, kind, o, prefs, snapped] {
        shell::Backend& b = app.backend();
        const char* label = kind == WidgetKind::Quota ? kQuotaWidgetLabel : kZomaWidgetLabel;
        if (!b.has_window(label)) return true;
        if (o.always_on_top) set_widget_layer(b, label, *o.always_on_top);
        if (o.compact) b.set_size(label, widget_size(kind, *o.compact));
        if (snapped && prefs.x && prefs.y) set_window_position(b, label, *prefs.x, *prefs.y);
        return true;
    });
}

// The stored half of an option change; true when a snap gave the widget a new position.
bool apply_stored_options(const WidgetOptions& o, const SnapSpots& spots, WidgetPrefs& prefs) {
    if (o.always_on_top) prefs.always_on_top = *o.always_on_top;
    if (o.compact) prefs.compact = *o.compact;
    if (o.theme) prefs.theme = ai_quota::normalize_widget_theme(*o.theme);
    if (o.opacity) prefs.opacity = *o.opacity;
    if (o.auto_open) prefs.auto_open = *o.auto_open;
    if (o.pos) {
        prefs.x = o.pos->x;
        prefs.y = o.pos->y;
    }
    ai_quota::normalize_widget_prefs(prefs);
    const auto& spot = prefs.compact ? spots.compact : spots.full;
    if (!o.snap || !spot) return false;
    prefs.x = spot->x;
    prefs.y = spot->y;
    return true;
}

// ---- page commands --------------------------------------------------------------------------

Reply fail(std::string text) {
    return std::unexpected(shell::Json(std::move(text)));
}

Reply prefs_reply(const std::expected<WidgetPrefs, std::string>& prefs) {
    if (!prefs) return fail(prefs.error());
    return shell::Json::parse(to_compact(ai_quota::widget_prefs_to_json(*prefs)));
}

shell::args::Arg<std::optional<std::uint8_t>> parse_opt_u8_arg(const CommandCall& call,
                                                               std::string_view key) {
    auto value = shell::args::optional_json(call, key);
    if (!value) return std::unexpected(value.error());
    if (value->is_null()) return std::nullopt;
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0 ||
        (value->is_number_unsigned() ? value->get<std::uint64_t>() > 255
                                     : value->get<std::int64_t>() > 255))
        return std::unexpected(shell::args::invalid(
            call, key, shell::args::type_mismatch(*value, "an integer from 0 to 255")));
    return static_cast<std::uint8_t>(value->get<std::int64_t>());
}

shell::args::Arg<std::optional<shell::LogicalPosition>> parse_opt_pos_arg(const CommandCall& call,
                                                                          std::string_view key) {
    auto value = shell::args::optional_json(call, key);
    if (!value) return std::unexpected(value.error());
    if (value->is_null()) return std::nullopt;
    const bool good = value->is_array() && value->size() == 2 && (*value)[0].is_number() &&
                      (*value)[1].is_number() && std::isfinite((*value)[0].get<double>()) &&
                      std::isfinite((*value)[1].get<double>());
    if (!good)
        return std::unexpected(shell::args::invalid(
            call, key, shell::args::type_mismatch(*value, "an array of two numbers")));
    return shell::LogicalPosition{(*value)[0].get<double>(), (*value)[1].get<double>()};
}

// Reads the seven options in `order` (each name one of the keys); the first bad one fails.
shell::args::Arg<WidgetOptions> read_options(const CommandCall& call,
                                             std::initializer_list<std::string_view> order) {
    namespace a = shell::args;
    WidgetOptions o;
    for (std::string_view key : order) {
        std::optional<std::string> error;
        auto take = [&error](auto parsed, auto& out) {
            if (parsed)
                out = *parsed;
            else
                error = parsed.error();
        };
        if (key == "alwaysOnTop")
            take(a::optional_boolean(call, key), o.always_on_top);
        else if (key == "compact")
            take(a::optional_boolean(call, key), o.compact);
        else if (key == "autoOpen")
            take(a::optional_boolean(call, key), o.auto_open);
        else if (key == "theme")
            take(a::optional_string(call, key), o.theme);
        else if (key == "snap")
            take(a::optional_string(call, key), o.snap);
        else if (key == "opacity")
            take(parse_opt_u8_arg(call, key), o.opacity);
        else if (key == "pos")
            take(parse_opt_pos_arg(call, key), o.pos);
        if (error) return std::unexpected(*error);
    }
    return o;
}

Reply get_zoma_widget_prefs(CommandCall&) {
    auto home = home_dir();
    return prefs_reply(home ? load_zoma_widget_prefs(*home) : default_zoma_widget_prefs());
}

Reply set_zoma_widget_options(CommandCall& call) {
    auto o = read_options(
        call, {"alwaysOnTop", "compact", "theme", "opacity", "snap", "autoOpen", "pos"});
    if (!o) return fail(o.error());
    return prefs_reply(apply_zoma_widget_options(call.app, *o));
}

Reply set_quota_widget_options(CommandCall& call) {
    auto o = read_options(
        call, {"alwaysOnTop", "compact", "snap", "autoOpen", "pos", "theme", "opacity"});
    if (!o) return fail(o.error());
    return prefs_reply(apply_quota_widget_options(call.app, *o));
}

Reply open_zoma_widget(CommandCall& call) {
    auto on_top = shell::args::optional_boolean(call, "alwaysOnTop");
    if (!on_top) return fail(on_top.error());
    if (auto opened = open_zoma_widget_window(call.app, *on_top, std::nullopt, true); !opened)
        return fail(opened.error());
    return nullptr;
}

Reply open_quota_widget(CommandCall& call) {
    auto mode = shell::args::optional_string(call, "mode");
    if (!mode) return fail(mode.error());
    if (auto opened = open_quota_widget_window(call.app, *mode, true); !opened)
        return fail(opened.error());
    return nullptr;
}

Reply open_both_desktop_widgets(CommandCall& call) {
    if (auto opened = open_both_widget_windows(call.app); !opened) return fail(opened.error());
    return nullptr;
}

Reply close_all_desktop_widgets(CommandCall& call) {
    close_desktop_widget_windows(call.app);
    return nullptr;
}

}  // namespace

void set_window_position(shell::Backend& b, std::string_view label, double x, double y) {
    if (b.has_window(label)) b.set_position(label, {x, y});
}

void set_widget_layer(shell::Backend& b, std::string_view label, bool on_top) {
    if (!b.has_window(label)) return;
    if (on_top) {
        b.set_always_on_bottom(label, false);
        b.set_always_on_top(label, true);
    } else {
        b.set_always_on_top(label, false);
        b.set_always_on_bottom(label, true);
    }
}

std::expected<void, std::string> open_zoma_widget_window(shell::App& app,
                                                         std::optional<bool> always_on_top,
                                                         std::optional<std::string> corner,
                                                         bool focus) {
    const auto home = home_dir();
    WidgetPrefs prefs = home ? load_zoma_widget_prefs(*home) : default_zoma_widget_prefs();
    const LogicalSize size = zoma_size(prefs.compact);
    if (always_on_top) prefs.always_on_top = *always_on_top;
    bool placed = false;
    if (corner) {
        auto pos = on_main(app, [&app, name = *corner, size] {
            return place_widget(app.backend(), WidgetKind::Zoma, name, size);
        });
        if (pos && *pos) {
            prefs.x = (*pos)->x;
            prefs.y = (*pos)->y;
            placed = true;
        }
    }
    if (home && (always_on_top || placed)) (void)save_zoma_widget_prefs(*home, prefs);
    const bool on_top = prefs.always_on_top;
    const bool take_focus = focus && on_top;

    auto done =
        on_main(app, [&app, prefs, size, on_top, take_focus]() -> std::expected<void, std::string> {
            shell::Backend& b = app.backend();
            auto pos = remembered_position(b, WidgetKind::Zoma, prefs.x, prefs.y, size);
            if (b.has_window(kZomaWidgetLabel)) {
                b.unminimize_window(kZomaWidgetLabel);
                b.set_size(kZomaWidgetLabel, size);
                if (pos) set_window_position(b, kZomaWidgetLabel, pos->x, pos->y);
                show_widget(b, kZomaWidgetLabel, on_top, take_focus);
                app.emit_to(kZomaWidgetLabel, "zoma-widget-prefs",
                            shell::Json::parse(to_compact(ai_quota::widget_prefs_to_json(prefs))));
                return {};
            }
            if (!pos) pos = first_place(b, WidgetKind::Zoma, size);
            auto made = b.create_window(widget_window_def(kZomaWidgetLabel, "zoma-widget.html",
                                                          "Nimbalo · 今日战况桌面小组件", size, pos,
                                                          on_top, take_focus));
            if (!made) return std::unexpected("无法打开今日战况小组件: " + made.error());
            show_widget(b, kZomaWidgetLabel, on_top, take_focus);
            return {};
        });
    if (!done) return std::unexpected(main_thread_lost("无法打开今日战况小组件: "));
    return *done;
}

std::expected<void, std::string> open_quota_widget_window(shell::App& app,
                                                          std::optional<std::string> given_mode,
                                                          bool focus) {
    const std::string mode = given_mode.value_or("card");
    const auto home = home_dir();
    WidgetPrefs prefs = ai_quota::default_widget_prefs();
    if (home) {
        auto lock = ai_quota::lock_quota_store(*home);
        if (!lock) return std::unexpected(lock.error());
        auto store = ai_quota::load_quota_store(*home);
        if (!store) return std::unexpected(store.error());
        if (mode == "desktop") {
            store->widget.always_on_top = false;
            if (auto saved = ai_quota::save_quota_store(*home, *store); !saved)
                return std::unexpected(saved.error());
        }
        prefs = store->widget;
    } else if (mode == "desktop") {
        prefs.always_on_top = false;
    }
    const bool on_top = prefs.always_on_top;
    const bool take_focus = focus && mode != "desktop";
    const LogicalSize size = quota_size(prefs.compact);

    auto done = on_main(
        app, [&app, prefs, mode, size, on_top, take_focus]() -> std::expected<void, std::string> {
            shell::Backend& b = app.backend();
            if (b.has_window(kQuotaWidgetLabel)) {
                b.unminimize_window(kQuotaWidgetLabel);
                show_widget(b, kQuotaWidgetLabel, on_top, take_focus);
                app.emit_to(kQuotaWidgetLabel, "quota-widget-mode", shell::Json(mode));
                return {};
            }
            auto pos = remembered_position(b, WidgetKind::Quota, prefs.x, prefs.y, size);
            if (!pos) pos = first_place(b, WidgetKind::Quota, size);
            auto made = b.create_window(
                widget_window_def(kQuotaWidgetLabel, "quota-widget.html?mode=" + query_escape(mode),
                                  "Nimbalo · AI 额度与桌面卡片", size, pos, on_top, take_focus));
            if (!made) return std::unexpected("无法打开桌面卡片窗口: " + made.error());
            show_widget(b, kQuotaWidgetLabel, on_top, take_focus);
            return {};
        });
    if (!done) return std::unexpected(main_thread_lost("无法打开桌面卡片窗口: "));
    return *done;
}

std::expected<WidgetPrefs, std::string> apply_zoma_widget_options(shell::App& app,
                                                                  const WidgetOptions& o) {
    const auto home = home_dir();
    if (!home) return std::unexpected(kNoHome);
    const SnapSpots spots = snap_spots(app, WidgetKind::Zoma, o);
    WidgetPrefs prefs = load_zoma_widget_prefs(*home);
    const bool snapped = apply_stored_options(o, spots, prefs);
    auto saved = save_zoma_widget_prefs(*home, prefs);
    apply_window_options(app, WidgetKind::Zoma, o, prefs, snapped);
    if (!saved) return std::unexpected(saved.error());
    return prefs;
}

std::expected<WidgetPrefs, std::string> apply_quota_widget_options(shell::App& app,
                                                                   const WidgetOptions& o) {
    const auto home = home_dir();
    if (!home) return std::unexpected(kNoHome);
    const SnapSpots spots = snap_spots(app, WidgetKind::Quota, o);
    WidgetPrefs prefs;
    bool snapped = false;
    std::expected<void, std::string> saved;
    {
        auto lock = ai_quota::lock_quota_store(*home);
        if (!lock) return std::unexpected(lock.error());
        auto store = ai_quota::load_quota_store(*home);
        if (!store) return std::unexpected(store.error());
        snapped = apply_stored_options(o, spots, store->widget);
        prefs = store->widget;
        saved = ai_quota::save_quota_store(*home, *store);
    }
    apply_window_options(app, WidgetKind::Quota, o, prefs, snapped);
    if (!saved) return std::unexpected(saved.error());
    return prefs;
}

std::expected<void, std::string> open_both_widget_windows(shell::App& app) {
    WidgetOptions pin;
    pin.always_on_top = false;
    pin.snap = "top-right";
    (void)apply_quota_widget_options(app, pin);
    if (auto opened = open_quota_widget_window(app, "desktop", true); !opened) return opened;
    return open_zoma_widget_window(app, false, "bottom-left", true);
}

void close_desktop_widget_windows(shell::App& app) {
    shell::Backend& b = app.backend();
    for (const char* label : {kQuotaWidgetLabel, kZomaWidgetLabel})
        if (b.has_window(label)) b.close_window(label);
}

void task_open_quota_widget(shell::App& app, const std::string& mode, bool focus) {
    (void)open_quota_widget_window(app, mode, focus);
}

void task_open_zoma_widget(shell::App& app, bool focus) {
    (void)open_zoma_widget_window(app, std::nullopt, std::nullopt, focus);
}

void task_open_both_widgets(shell::App& app) {
    (void)open_both_widget_windows(app);
}

void spawn_quota_widget_task(shell::App& app, std::string mode, bool focus) {
    app.spawn([&app, mode = std::move(mode), focus] { task_open_quota_widget(app, mode, focus); });
}

void spawn_zoma_widget_task(shell::App& app, bool focus) {
    app.spawn([&app, focus] { task_open_zoma_widget(app, focus); });
}

void spawn_both_widgets_task(shell::App& app) {
    app.spawn([&app] { task_open_both_widgets(app); });
}

bool quota_widget_auto_open() {
    const auto home = home_dir();
    if (!home) return false;
    auto lock = ai_quota::lock_quota_store(*home);
    if (!lock) return false;
    auto store = ai_quota::load_quota_store(*home);
    return store && store->widget.auto_open;
}

bool zoma_widget_auto_open() {
    const auto home = home_dir();
    return home && load_zoma_widget_prefs(*home).auto_open;
}

void spawn_auto_open_widgets(shell::App& app, bool focus) {
    app.spawn([&app, focus] {
        if (quota_widget_auto_open()) task_open_quota_widget(app, "card", focus);
        if (zoma_widget_auto_open()) task_open_zoma_widget(app, focus);
    });
}

void register_widget_commands(shell::App& app) {
    (void)shell::add_page_command(app, "get_zoma_widget_prefs", get_zoma_widget_prefs);
    (void)shell::add_page_command(app, "set_zoma_widget_options", set_zoma_widget_options);
    (void)shell::add_page_command(app, "open_zoma_widget", open_zoma_widget);
    (void)shell::add_page_command(app, "open_both_desktop_widgets", open_both_desktop_widgets);
    (void)shell::add_page_command(app, "close_all_desktop_widgets", close_all_desktop_widgets);
    (void)shell::add_page_command(app, "open_quota_widget", open_quota_widget);
    (void)shell::add_page_command(app, "set_quota_widget_options", set_quota_widget_options);
}

}  // namespace nimbalo::zoma_widget
