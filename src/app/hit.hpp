#pragma once
// Click-through of the pet window: the window ignores the pointer except over the pet's shape.
// The page reports the shape in stage units (560 x 520, bottom-centred, scaled), the native side
// keeps the window's geometry, and every observed pointer position is tested against the shape.
#include <array>
#include <atomic>
#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::app {

struct HitGeometry {
    double left = 0, top = 0, width = 0, height = 0;  // logical points
    double physical_x = 0, physical_y = 0, physical_width = 0, physical_height = 0;
    double scale = 0;
    bool valid = false;
};

using HitEllipse = std::array<double, 4>;  // cx, cy, rx, ry
using HitRect = std::array<double, 4>;     // x0, y0, x1, y1

struct HitShapes {
    std::vector<HitEllipse> ellipses;
    std::vector<HitRect> rects;
};

bool point_in_hit_shapes(const HitShapes& shapes, double x, double y);

// Where the stage sits in the window: stage point (sx, sy) is window point
// (left + sx * scale, top + sy * scale), in logical points relative to the window.
struct StagePlacement {
    double scale = 0, left = 0, top = 0;
};
std::optional<StagePlacement> stage_placement(const HitGeometry& g);

// A stage point, when the geometry allows mapping a global point (screen points).
std::optional<std::array<double, 2>> map_to_stage(const HitGeometry& g, double x, double y);

// Window rectangles that cover the shapes (ellipses in horizontal bands), clipped to the window;
// empty when the geometry is unknown.
std::vector<shell::InputRect> input_region(const HitGeometry& g, const HitShapes& shapes);

// Reads one list of four-number arrays; null or absent gives an empty list.
std::expected<std::vector<std::array<double, 4>>, std::string> parse_shape_list(
    const nlohmann::json* value);

// Drops ellipses without positive radii and orders each rectangle's corners.
HitShapes normalize_hit_shapes(std::vector<HitEllipse> ellipses, std::vector<HitRect> rects);

class HitState {
  public:
    void set_geometry(const HitGeometry& geometry);
    HitGeometry geometry() const;
    void set_shapes(HitShapes shapes, bool live);
    // The shapes the pointer is tested against.
    HitShapes shapes() const;

    void set_locked(bool v) { locked_ = v; }
    void set_menu_open(bool v) { menu_open_ = v; }
    void set_button_held(bool v) { button_held_ = v; }
    bool locked() const { return locked_; }
    bool menu_open() const { return menu_open_; }
    bool button_held() const { return button_held_; }
    bool live() const { return live_; }

    // The last decided click-through value (true = the window ignores the pointer).
    bool cached_click_through() const { return cached_.load(); }
    // Stores a value decided elsewhere (lock, menu, explicit command).
    void store_click_through(bool value) { cached_.store(value); }

    // Tests a global pointer position. Returns the new click-through value when it changed
    // (the cache is already updated), nothing when the window should stay as it is.
    std::optional<bool> update(double x, double y);

  private:
    const HitShapes& active_shapes() const;  // with shapes_lock_ held

    mutable std::mutex geometry_lock_;
    HitGeometry geometry_;
    mutable std::mutex shapes_lock_;
    HitShapes shapes_;
    std::atomic<bool> live_{false}, locked_{false}, menu_open_{false}, button_held_{false};
    std::atomic<bool> cached_{true};
};

// Shapes used while the page reports a live pet without any shape.
const HitShapes& fallback_hit_shapes();
// The shape used until the page reports a live pet.
const HitShapes& idle_hit_shapes();

}  // namespace nimbalo::app
