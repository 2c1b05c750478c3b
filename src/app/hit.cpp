#include "app/hit.hpp"

#include <algorithm>
#include <cmath>

namespace nimbalo::app {

namespace {

bool in_ellipse(const HitEllipse& e, double x, double y) {
    double dx = (x - e[0]) / e[2], dy = (y - e[1]) / e[3];
    return dx * dx + dy * dy <= 1.0;  // false when anything is NaN
}

bool in_rect(const HitRect& r, double x, double y) {
    return r[0] <= x && x <= r[2] && r[1] <= y && y <= r[3];
}

double nan_min(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
double nan_max(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

const HitShapes& fallback_hit_shapes() {
    static const HitShapes shapes{{{276, 214, 112, 194}},
                                  {{340, 236, 478, 340}, {40, 372, 536, 496}}};
    return shapes;
}

const HitShapes& idle_hit_shapes() {
    static const HitShapes shapes{{{250, 204, 176, 164}}, {}};
    return shapes;
}

bool point_in_hit_shapes(const HitShapes& shapes, double x, double y) {
    for (const auto& e : shapes.ellipses)
        if (in_ellipse(e, x, y)) return true;
    for (const auto& r : shapes.rects)
        if (in_rect(r, x, y)) return true;
    return false;
}

std::optional<StagePlacement> stage_placement(const HitGeometry& g) {
    if (!g.valid || !(g.width > 1)) return std::nullopt;
    double h = g.height > 1 ? g.height : g.width * 13.0 / 14.0;
    double sh = h / 520.0;
    double s = std::isnan(sh) ? g.width / 560.0 : std::min(g.width / 560.0, sh);
    if (!(s > 0)) return std::nullopt;
    return StagePlacement{s, (g.width - 560.0 * s) / 2.0, std::max(h - 520.0 * s, 0.0)};
}

std::optional<std::array<double, 2>> map_to_stage(const HitGeometry& g, double x, double y) {
    auto p = stage_placement(g);
    if (!p) return std::nullopt;
    return std::array<double, 2>{(x - g.left - p->left) / p->scale,
                                 (y - g.top - p->top) / p->scale};
}

std::vector<shell::InputRect> input_region(const HitGeometry& g, const HitShapes& shapes) {
    std::vector<shell::InputRect> out;
    auto p = stage_placement(g);
    if (!p || !(g.height > 1)) return out;
    const double width = g.width, height = g.height;
    // A band this many points high per rectangle; one point of slack around every shape.
    constexpr double kBand = 4, kPad = 1;
    constexpr std::size_t kMaxRects = 4096;
    auto add = [&](double x0, double y0, double x1, double y1) {
        x0 = std::max(std::floor(x0 - kPad), 0.0);
        y0 = std::max(std::floor(y0 - kPad), 0.0);
        x1 = std::min(std::ceil(x1 + kPad), width);
        y1 = std::min(std::ceil(y1 + kPad), height);
        if (!(x1 > x0 && y1 > y0) || out.size() >= kMaxRects) return;
        out.push_back({static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                       static_cast<int>(y1 - y0)});
    };
    for (const auto& r : shapes.rects)
        add(p->left + r[0] * p->scale, p->top + r[1] * p->scale, p->left + r[2] * p->scale,
            p->top + r[3] * p->scale);
    for (const auto& e : shapes.ellipses) {
        const double cx = p->left + e[0] * p->scale, cy = p->top + e[1] * p->scale;
        const double rx = e[2] * p->scale, ry = e[3] * p->scale;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry))
            continue;
        const double first = std::max(std::floor(cy - ry), 0.0);
        const double last = std::min(std::ceil(cy + ry), height);
        for (double y = first; y < last && out.size() < kMaxRects; y += kBand) {
            const double y1 = std::min(y + kBand, last);
            // the band's widest row is the one nearest the centre
            const double dy = cy < y ? y - cy : (cy > y1 ? cy - y1 : 0.0);
            if (dy >= ry) continue;
            const double half = rx * std::sqrt(1.0 - (dy / ry) * (dy / ry));
            add(cx - half, y, cx + half, y1);
        }
    }
    return out;
}

std::expected<std::vector<std::array<double, 4>>, std::string> parse_shape_list(
    const nlohmann::json* value) {
    std::vector<std::array<double, 4>> out;
    if (value == nullptr || value->is_null()) return out;
    if (!value->is_array()) return std::unexpected("invalid type: expected a sequence");
    for (const auto& entry : *value) {
        if (!entry.is_array() || entry.size() != 4)
            return std::unexpected("invalid value: expected an array of length 4");
        std::array<double, 4> item{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!entry[i].is_number()) return std::unexpected("invalid type: expected f64");
            item[i] = entry[i].get<double>();
        }
        out.push_back(item);
    }
    return out;
}

HitShapes normalize_hit_shapes(std::vector<HitEllipse> ellipses, std::vector<HitRect> rects) {
    HitShapes shapes;
    for (const auto& e : ellipses)
        if (e[2] > 0 && e[3] > 0) shapes.ellipses.push_back(e);
    for (const auto& r : rects)
        shapes.rects.push_back(
            {nan_min(r[0], r[2]), nan_min(r[1], r[3]), nan_max(r[0], r[2]), nan_max(r[1], r[3])});
    return shapes;
}

void HitState::set_geometry(const HitGeometry& geometry) {
    std::lock_guard lock(geometry_lock_);
    geometry_ = geometry;
}

HitGeometry HitState::geometry() const {
    std::lock_guard lock(geometry_lock_);
    return geometry_;
}

void HitState::set_shapes(HitShapes shapes, bool live) {
    {
        std::lock_guard lock(shapes_lock_);
        shapes_ = std::move(shapes);
    }
    live_ = live;
}

const HitShapes& HitState::active_shapes() const {
    if (!live_) return idle_hit_shapes();
    return shapes_.ellipses.empty() && shapes_.rects.empty() ? fallback_hit_shapes() : shapes_;
}

HitShapes HitState::shapes() const {
    std::lock_guard lock(shapes_lock_);
    return active_shapes();
}

std::optional<bool> HitState::update(double x, double y) {
    HitGeometry g = geometry();
    auto stage = map_to_stage(g, x, y);
    if (locked_) return std::nullopt;
    if (button_held_) {
        if (cached_.exchange(false)) return false;
        return std::nullopt;
    }
    if (!stage) return std::nullopt;
    bool value;
    if (menu_open_) {
        value = false;
    } else {
        auto [sx, sy] = *stage;
        std::lock_guard lock(shapes_lock_);
        value = !point_in_hit_shapes(active_shapes(), sx, sy);
    }
    if (cached_.exchange(value) == value) return std::nullopt;
    return value;
}

}  // namespace nimbalo::app
