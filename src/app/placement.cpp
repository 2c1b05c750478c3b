#include "app/placement.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace nimbalo::app {

shell::LogicalSize pet_window_size(double scale) {
    double s = std::isnan(scale) ? 1.0 : std::clamp(scale, 0.35, 2.0);
    // std::round rounds halves away from zero.
    return {std::round(560.0 * s), std::round(520.0 * s) + 116.0};
}

double auto_pet_scale(double width, double height) {
    double a = width * 0.22 / 560.0;
    double b = height * 0.3 / 520.0;
    double v = std::isnan(a) ? b : std::min(a, b);
    if (std::isnan(v)) return 0.65;
    v = std::clamp(v, 0.4, 1.0);
    constexpr std::array<double, 5> steps{0.4, 0.5, 0.65, 0.8, 1.0};
    double best = steps[0];
    double best_distance = std::abs(v - best);
    for (double step : steps) {
        double d = std::abs(v - step);
        if (d < best_distance) {
            best = step;
            best_distance = d;
        }
    }
    return best;
}

PetPlacement first_pet_placement(const shell::Monitor& monitor) {
    double f = std::max(monitor.scale_factor, 1.0);
    double left = monitor.work_position.x / f, top = monitor.work_position.y / f;
    double width = monitor.work_size.width / f, height = monitor.work_size.height / f;
    double scale = std::clamp(auto_pet_scale(width, height), 0.35, 2.0);
    shell::LogicalSize size = pet_window_size(scale);
    shell::LogicalPosition pos{left + std::max(width - size.width - 24.0, 8.0),
                               top + std::max(height - size.height - 8.0, 8.0)};
    return {scale, size, pos};
}

}  // namespace nimbalo::app
