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

bool point_in_hit_shapes(const HitShapes& shapes, double x, double y) {
    for (const auto& e : shapes.ellipses)
        if (in_ellipse(e, x, y)) return true;
    for (const auto& r : shapes.rects)
        if (in_rect(r, x, y)) return true;
    return false;
}

std::optional<std::array<double, 2>> map_to_stage(const HitGeometry& g, double x, double y) {
    if (!g.valid || !(g.width > 1)) return std::nullopt;
    double h = g.height > 1 ? g.height : g.width * 13.0 / 14.0;
    double sh = h / 520.0;
    double s = std::isnan(sh) ? g.width / 560.0 : std::min(g.width / 560.0, sh);
    if (!(s > 0)) return std::nullopt;
    return std::array<double, 2>{(x - g.left - (g.width - 560.0 * s) / 2.0) / s,
                                 (y - g.top - std::max(h - 520.0 * s, 0.0)) / s};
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
        bool hit;
        if (live_) {
            std::lock_guard lock(shapes_lock_);
            const HitShapes& shapes =
                shapes_.ellipses.empty() && shapes_.rects.empty() ? fallback_hit_shapes() : shapes_;
            hit = point_in_hit_shapes(shapes, sx, sy);
        } else {
            double dx = (sx - 250.0) / 176.0, dy = (sy - 204.0) / 164.0;
            hit = dx * dx + dy * dy <= 1.0;
        }
        value = !hit;
    }
    if (cached_.exchange(value) == value) return std::nullopt;
    return value;
}

}  // namespace nimbalo::app
