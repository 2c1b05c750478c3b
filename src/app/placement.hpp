#pragma once
// Size and first placement of the pet window.
#include "shell/app.hpp"

namespace nimbalo::app {

// Logical size of the pet window at a scale (limited to 0.35..2.0): the 560 x 520 stage scaled,
// plus a 116-point strip above it.
shell::LogicalSize pet_window_size(double scale);

// The first-start pet scale for a work area of W x H logical points.
double auto_pet_scale(double width, double height);

struct PetPlacement {
    double scale;
    shell::LogicalSize size;
    shell::LogicalPosition position;
};

// Bottom-right of the monitor's work area, 24 points from the right and 8 from the bottom,
// never closer than 8 to its left or top edge.
PetPlacement first_pet_placement(const shell::Monitor& monitor);

}  // namespace nimbalo::app
