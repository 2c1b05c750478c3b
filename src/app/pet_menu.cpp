#include "app/pet_menu.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "common/clock.hpp"
#include "shell/commands.hpp"
#include "shell/on_main.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::app {

namespace {

using shell::add_page_command;
using shell::CommandCall;
using shell::Json;
using shell::Reply;

constexpr const char* kMain = "main";
constexpr const char* kMenu = "pet-menu";
constexpr const char* kGuide = "perm-guide";

Reply fail(std::string text) {
    return std::unexpected(Json(std::move(text)));
}

// Halves away from zero, saturating to the 32-bit range; not a number gives 0.
int round_saturating(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

shell::WindowDef menu_window(std::optional<shell::LogicalPosition> position, double height) {
    shell::WindowDef def;
    def.label = kMenu;
    def.url = "pet-menu.html";
    def.title = "Nimbalo · 控制中心";
    def.width = PetMenu::kWidth;
    def.height = height;
    def.position = position;
    def.decorations = false;
    def.transparent = true;
    def.shadow = false;
    def.always_on_top = true;
    def.skip_taskbar = true;
    def.resizable = false;
    def.focus = true;
    def.gpu = false;
    return def;
}

// The pet's monitor, else the first one.
std::optional<shell::Monitor> main_monitor(const shell::Backend& b) {
    if (auto monitor = b.current_monitor(kMain)) return monitor;
    return b.primary_monitor();
}

// The height asked for, within the menu's limits and no taller than the work area below the top
// margin: a taller window would run behind the task bar (the page scrolls instead).
double fit_height(const shell::Backend& b, double asked) {
    double h = std::clamp(asked, PetMenu::kMinHeight, PetMenu::kMaxHeight);
    auto monitor = main_monitor(b);
    double s = std::max(b.scale_factor(kMain), 1.0);
    if (!monitor || monitor->work_size.height <= 0) return h;
    double room = monitor->work_size.height / s - PetMenu::kTopMargin;
    return std::max(std::min(h, std::floor(room)), 1.0);
}

void place(shell::Backend& b, double height) {
    if (auto pos = place_beside_main(b, PetMenu::kWidth, height, PetMenu::kGap, PetMenu::kDrop))
        move_to_physical(b, kMenu, pos->physical);
}

void emit_closed(shell::App& app) {
    app.emit_to(kMain, "pet-menu-closed", true);
}

// Main thread: shows the existing window with the snapshot just stored.
void reopen(shell::App& app, PetMenu& menu, const Json& snapshot) {
    shell::Backend& b = app.backend();
    menu.mark_opened();
    b.unminimize_window(kMenu);
    b.set_always_on_top(kMenu, true);
    double h = fit_height(b, PetMenu::kOpenHeight);
    b.set_size(kMenu, {PetMenu::kWidth, h});
    place(b, h);
    app.emit("pet-menu-state", snapshot);
    app.emit("pet-menu-opened", true);
    b.show_window(kMenu);
    b.focus_window(kMenu);
    menu.mark_opened();
}

// Main thread: builds the window; the new page asks for the snapshot itself once loaded.
std::expected<void, std::string> build(shell::App& app, PetMenu& menu) {
    shell::Backend& b = app.backend();
    if (b.has_window(kMenu)) return {};  // built by a call that finished meanwhile
    menu.mark_opened();
    double h = fit_height(b, PetMenu::kOpenHeight);
    auto pos = place_beside_main(b, PetMenu::kWidth, h, PetMenu::kGap, PetMenu::kDrop);
    auto made = b.create_window(
        menu_window(pos.transform([](const BesidePosition& p) { return p.logical; }), h));
    if (!made) return made;
    if (pos) move_to_physical(b, kMenu, pos->physical);
    menu.mark_opened();
    b.show_window(kMenu);
    b.focus_window(kMenu);
    menu.mark_opened();
    return {};
}

Reply open_pet_menu(CommandCall& call, PetMenu& menu) {
    auto state = shell::args::any_json(call, "state");
    if (!state) return fail(state.error());
    shell::App& app = call.app;
    menu.store(*state);
    auto shown = shell::run_on_main(app, [&app, &menu, snapshot = *state] {
        shell::Backend& b = app.backend();
        if (b.has_window(kGuide)) b.hide_window(kGuide);
        if (!b.has_window(kMenu)) return false;
        reopen(app, menu, snapshot);
        return true;
    });
    if (shown.value_or(true)) return nullptr;
    if (!menu.begin_creating()) return nullptr;  // another call is building it
    auto built = shell::run_on_main(app, [&app, &menu] { return build(app, menu); });
    menu.end_creating();
    if (!built) return fail("无法打开控制中心菜单: the main thread did not answer");
    if (!*built) return fail("无法打开控制中心菜单: " + built->error());
    return nullptr;
}

Reply close_pet_menu(CommandCall& call) {
    shell::Backend& b = call.app.backend();
    if (b.has_window(kMenu)) b.hide_window(kMenu);
    emit_closed(call.app);
    return nullptr;
}

Reply sync_pet_menu_state(CommandCall& call, PetMenu& menu) {
    auto state = shell::args::any_json(call, "state");
    if (!state) return fail(state.error());
    menu.store(*state);
    shell::Backend& b = call.app.backend();
    if (b.has_window(kMenu) && b.is_window_visible(kMenu)) call.app.emit("pet-menu-state", *state);
    return nullptr;
}

Reply resize_pet_menu(CommandCall& call, PetMenu& menu) {
    auto height = shell::args::number(call, "height");
    if (!height) return fail(height.error());
    shell::Backend& b = call.app.backend();
    if (!b.has_window(kMenu)) return nullptr;
    double h = fit_height(b, *height);
    bool visible = b.is_window_visible(kMenu);
    if (visible) menu.note_resize();
    if (visible && menu.keeps_top()) {
        // grows or shrinks below the top it stands at
        auto top = b.outer_position(kMenu);
        auto monitor = b.current_monitor(kMenu);
        if (!monitor) monitor = main_monitor(b);
        if (top && monitor) h = height_below_top(top->y, *monitor, b.scale_factor(kMenu), h);
        b.set_size(kMenu, {PetMenu::kWidth, h});
        return nullptr;
    }
    b.set_size(kMenu, {PetMenu::kWidth, h});
    place(b, h);
    return nullptr;
}

Reply dispatch_pet_menu_action(CommandCall& call) {
    auto payload = shell::args::any_json(call, "payload");
    if (!payload) return fail(payload.error());
    call.app.emit_to(kMain, "pet-menu-action", *payload);
    return nullptr;
}

void on_pet_menu_window_event(shell::App& app, const shell::WindowEvent& event, PetMenu& menu) {
    if (event.kind != shell::WindowEventKind::FocusLost || !menu.focus_loss_hides()) return;
    app.backend().hide_window(kMenu);
    emit_closed(app);
}

}  // namespace

// ---- placement ------------------------------------------------------------------------------

BesidePosition beside_main(const MainGeometry& main, const shell::Monitor& monitor, double w,
                           double h, double gap, double drop) {
    double s = std::max(main.scale_factor, 1.0);
    double ax = monitor.work_position.x, ay = monitor.work_position.y;
    double aw = std::max(monitor.work_size.width, 0), ah = std::max(monitor.work_size.height, 0);
    double mx = main.position.x, my = main.position.y;
    double mw = main.size.width, mh = main.size.height;

    double xmin = ax, xmax = std::max(ax, ax + aw - w * s);
    double ymin = ay + PetMenu::kTopMargin * s, ymax = std::max(ymin, ay + ah - h * s);
    double x = mx - w * s - gap * s;
    if (x < ax) x = mx + mw + gap * s;
    x = std::clamp(x, xmin, xmax);
    double y = std::clamp(my + mh - h * s + drop * s, ymin, ymax);

    shell::PhysicalPosition physical{round_saturating(x), round_saturating(y)};
    return {physical, {physical.x / s, physical.y / s}};
}

double height_below_top(int top, const shell::Monitor& monitor, double scale, double h) {
    double s = std::max(scale, 1.0);
    double bottom = monitor.work_position.y + std::max(monitor.work_size.height, 0);
    return std::max(std::min(h, std::floor((bottom - top) / s)), 1.0);
}

std::optional<BesidePosition> place_beside_main(const shell::Backend& b, double w, double h,
                                                double gap, double drop) {
    if (!b.has_window(kMain)) return std::nullopt;
    MainGeometry main;
    main.scale_factor = b.scale_factor(kMain);
    auto pos = b.outer_position(kMain);
    auto size = b.inner_size(kMain);  // the pet window has no frame: outer = inner
    if (!pos || !size || !(main.scale_factor > 0)) return std::nullopt;
    main.position = *pos;
    main.size = *size;
    auto monitor = main_monitor(b);
    if (!monitor) return std::nullopt;
    return beside_main(main, *monitor, w, h, gap, drop);
}

void move_to_physical(shell::Backend& b, std::string_view label, shell::PhysicalPosition position) {
    double f = b.scale_factor(label);
    if (!(f > 0)) f = 1.0;
    b.set_position(label, {position.x / f, position.y / f});
}

// ---- menu state -----------------------------------------------------------------------------

std::uint64_t monotonic_ms() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void PetMenu::store(Json snapshot) {
    std::lock_guard lock(lock_);
    snapshot_ = std::move(snapshot);
}

Json PetMenu::snapshot() const {
    std::lock_guard lock(lock_);
    return snapshot_;
}

void PetMenu::mark_opened() {
    opened_at_.store(clock_());
    placed_.store(false);
}

bool PetMenu::keeps_top() {
    return placed_.exchange(true);
}

void PetMenu::note_resize() {
    std::uint64_t t = saturating_sub(clock_(), kResizeBackdateMs);
    if (t > opened_at_.load()) opened_at_.store(t);
}

bool PetMenu::focus_loss_hides() const {
    return saturating_sub(clock_(), opened_at_.load()) >= kFocusGraceMs;
}

bool PetMenu::begin_creating() {
    bool expected = false;
    return creating_.compare_exchange_strong(expected, true);
}

void PetMenu::end_creating() {
    creating_.exchange(false);
}

void register_pet_menu_commands(shell::App& app, MenuClock clock) {
    auto menu = std::make_shared<PetMenu>(std::move(clock));
    (void)add_page_command(app, "open_pet_menu",
                           [menu](CommandCall& c) { return open_pet_menu(c, *menu); });
    (void)add_page_command(app, "close_pet_menu", close_pet_menu);
    (void)add_page_command(app, "sync_pet_menu_state",
                           [menu](CommandCall& c) { return sync_pet_menu_state(c, *menu); });
    (void)add_page_command(app, "get_pet_menu_state",
                           [menu](CommandCall&) -> Reply { return menu->snapshot(); });
    (void)add_page_command(app, "resize_pet_menu",
                           [menu](CommandCall& c) { return resize_pet_menu(c, *menu); });
    (void)add_page_command(app, "dispatch_pet_menu_action", dispatch_pet_menu_action);
    app.on_window_event_of(kMenu, [menu](shell::App& a, const shell::WindowEvent& e) {
        on_pet_menu_window_event(a, e, *menu);
    });
}

}  // namespace nimbalo::app
