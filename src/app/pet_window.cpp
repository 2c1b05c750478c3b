#include "app/pet_window.hpp"

#include <algorithm>

#include "app/placement.hpp"
#include "shell/commands.hpp"
#include "shell/page_commands.hpp"

namespace nimbalo::app {

namespace {

using shell::add_page_command;
using shell::CommandCall;
using shell::Json;
using shell::Reply;
using shell::RunsOn;

constexpr const char* kMain = "main";

std::expected<void, std::string> require_window(shell::App& app, const std::string& label) {
    if (!app.backend().has_window(label)) return std::unexpected("window not found: " + label);
    return {};
}

// Click-through leaves the pet's own shape taking the pointer (unless locked): the X server
// then routes a click on the pet to the window even when the pointer got there faster than the
// pointer watch could switch the whole window.
void apply_click_through(shell::App& app) {
    app.post_to_main([&app] {
        shell::Backend& b = app.backend();
        if (!b.has_window(kMain)) return;
        const HitState& hit = hit_state();
        if (!hit.cached_click_through()) return b.set_ignore_cursor_events(kMain, false);
        b.set_input_shape(kMain, hit.locked() ? std::vector<shell::InputRect>{}
                                              : input_region(hit.geometry(), hit.shapes()));
    });
}

Reply fail(const std::string& text) {
    return std::unexpected(Json(text));
}

template <class T>
bool failed(const std::expected<T, std::string>& v, Reply& out) {
    if (v) return false;
    out = fail(v.error());
    return true;
}

}  // namespace

HitState& hit_state() {
    static auto* state = new HitState();
    return *state;
}

std::string with_forced_tier(std::string_view url, std::string_view tier) {
    const std::size_t hash = std::min(url.find('#'), url.size());
    const std::string_view base = url.substr(0, hash);
    const std::size_t q = base.find('?');
    if (q != std::string_view::npos) {
        std::string_view rest = base.substr(q + 1);
        while (true) {
            const std::size_t amp = rest.find('&');
            if (rest.substr(0, amp).starts_with("perf=")) return std::string(url);
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
    }
    std::string out(base);
    if (q == std::string_view::npos) out += '?';
    else if (!out.ends_with('?') && !out.ends_with('&')) out += '&';
    out += "perf=";
    out += tier;
    out += url.substr(hash);
    return out;
}

void set_main_click_through(shell::App& app, bool value) {
    hit_state().store_click_through(value);
    apply_click_through(app);
}

void update_click_through(shell::App& app, double x, double y) {
    if (hit_state().update(x, y)) apply_click_through(app);
}

void sync_hit_geometry(shell::App& app) {
    shell::Backend& b = app.backend();
    if (!b.has_window(kMain)) return;
    auto pos = b.outer_position(kMain);
    if (!pos) return;
    auto size = b.inner_size(kMain);
    if (!size) return;
    double scale = b.scale_factor(kMain);
    if (!(scale > 0)) return;
    HitGeometry g;
    g.physical_x = pos->x;
    g.physical_y = pos->y;
    g.physical_width = size->width;
    g.physical_height = size->height;
    g.scale = scale;
    g.left = pos->x / scale;
    g.top = pos->y / scale;
    g.width = size->width / scale;
    g.height = size->height / scale;
    g.valid = true;
    hit_state().set_geometry(g);
    if (hit_state().cached_click_through()) apply_click_through(app);
}

void on_main_window_event(shell::App& app, const shell::WindowEvent& event) {
    using K = shell::WindowEventKind;
    if (event.label != kMain) return;
    if (event.kind == K::Moved || event.kind == K::Resized || event.kind == K::ScaleFactorChanged)
        sync_hit_geometry(app);
}

void register_pet_window_commands(shell::App& app) {
    namespace a = shell::args;
    (void)add_page_command(app, "set_lock", [](CommandCall& c) -> Reply {
        Reply r;
        auto locked = a::boolean(c, "locked");
        if (failed(locked, r)) return r;
        hit_state().set_locked(*locked);
        set_main_click_through(c.app, *locked);
        return Json(nullptr);
    });
    (void)add_page_command(app, "start_drag", [](CommandCall& c) -> Reply {
        Reply r;
        if (failed(require_window(c.app, c.window), r)) return r;
        c.app.backend().start_dragging(c.window);
        return Json(nullptr);
    });
    (void)add_page_command(app, "move_window", [](CommandCall& c) -> Reply {
        Reply r;
        auto x = a::number(c, "x");
        if (failed(x, r)) return r;
        auto y = a::number(c, "y");
        if (failed(y, r)) return r;
        if (failed(require_window(c.app, c.window), r)) return r;
        c.app.backend().set_position(c.window, {*x, *y});
        return Json(nullptr);
    });
    (void)add_page_command(app, "resize_window", [](CommandCall& c) -> Reply {
        Reply r;
        auto scale = a::number(c, "scale");
        if (failed(scale, r)) return r;
        if (failed(require_window(c.app, c.window), r)) return r;
        c.app.backend().set_size(c.window, pet_window_size(*scale));
        return Json(nullptr);
    });
    (void)add_page_command(app, "sync_geometry", [](CommandCall& c) -> Reply {
        sync_hit_geometry(c.app);
        return Json(nullptr);
    });
    (void)add_page_command(app, "set_hit_shape", [](CommandCall& c) -> Reply {
        Reply r;
        auto live = a::boolean(c, "live");
        if (failed(live, r)) return r;
        auto read_list =
            [&c](
                const char* key) -> std::expected<std::vector<std::array<double, 4>>, std::string> {
            const Json* v = nullptr;
            if (c.args.is_object() && c.args.contains(key)) v = &c.args[key];
            auto list = parse_shape_list(v);
            if (!list)
                return std::unexpected("invalid args `" + std::string(key) +
                                       "` for command `set_hit_shape`: " + list.error());
            return list;
        };
        auto ellipses = read_list("ellipses");
        if (failed(ellipses, r)) return r;
        auto rects = read_list("rects");
        if (failed(rects, r)) return r;
        hit_state().set_shapes(normalize_hit_shapes(std::move(*ellipses), std::move(*rects)),
                               *live);
        if (hit_state().cached_click_through()) apply_click_through(c.app);
        return Json(nullptr);
    });
    (void)add_page_command(app, "set_ignore_cursor", [](CommandCall& c) -> Reply {
        Reply r;
        auto ignore = a::boolean(c, "ignore");
        if (failed(ignore, r)) return r;
        set_main_click_through(c.app, *ignore);
        return Json(nullptr);
    });
    (void)add_page_command(app, "set_menu_open", [](CommandCall& c) -> Reply {
        Reply r;
        auto open = a::boolean(c, "open");
        if (failed(open, r)) return r;
        hit_state().set_menu_open(*open);
        if (*open) set_main_click_through(c.app, false);
        return Json(nullptr);
    });
}

}  // namespace nimbalo::app
