#pragma once
// Where the two desktop widgets go: a corner of a monitor's work area, in logical points, and
// whether a remembered position still lies on a screen.
#include <optional>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace nimbalo::zoma_widget {

enum class WidgetKind { Quota, Zoma };
enum class WidgetCorner { TopLeft, TopRight, BottomLeft, BottomRight };

// "top-left", "top-right", "bottom-left", "bottom-right" exactly; any other text is the widget's
// default corner (quota: top-right, daily usage: bottom-left).
WidgetCorner widget_corner(WidgetKind kind, std::string_view name);

struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;  // logical points
};
using WorkArea = LogicalRect;
// The monitor's work area divided by its scale factor (taken as at least 1).
WorkArea logical_work_area(const shell::Monitor& monitor);

// The widget's top-left corner for `size` in the corner of the work area, keeping the widget's
// margins and never moving left of or above the floor offsets.
shell::LogicalPosition corner_position(WidgetKind kind, WidgetCorner corner, const WorkArea& area,
                                       shell::LogicalSize size);

// The top of a widget window where its card's header is, the handle it is dragged by.
inline constexpr double kWidgetHeaderStrip = 48;

// Whether the header strip of a window of `size` at `pos` lies wholly on the work areas of
// `monitors` (across several of them too), so that the widget can be grabbed there. With no
// monitor known the position is taken as visible.
bool visible_on_some_screen(const std::vector<shell::Monitor>& monitors, shell::LogicalPosition pos,
                            shell::LogicalSize size);

// Main thread. The corner position on the monitor of the widget's window (else window `main`,
// else the primary monitor); none when no monitor can be had.
std::optional<shell::LogicalPosition> place_widget(shell::Backend& backend, WidgetKind kind,
                                                   std::string_view corner,
                                                   shell::LogicalSize size);

// `pos` for a window of `size` when it would cover part of `avoid`: moved beside it (left, right,
// above or below, whichever is the shortest move that stays in `area`), `gap` points off it.
// Unchanged when it covers nothing of `avoid` or no such place fits.
shell::LogicalPosition clear_of(shell::LogicalPosition pos, shell::LogicalSize size,
                                const WorkArea& area, const LogicalRect& avoid, double gap);

// Main thread. Where a widget of `size` first opens: its default corner (as `place_widget`
// finds it), beside the pet's window when the corner would cover part of it, so that neither
// hides the other.
std::optional<shell::LogicalPosition> first_place(shell::Backend& backend, WidgetKind kind,
                                                  shell::LogicalSize size);

// Main thread. Where a widget of `size` with a remembered (x, y) reopens: there when it is on a
// screen; when it is off every screen, the default corner of the primary monitor's work area;
// none when nothing is remembered (or no monitor can be had).
std::optional<shell::LogicalPosition> remembered_position(shell::Backend& backend, WidgetKind kind,
                                                          std::optional<double> x,
                                                          std::optional<double> y,
                                                          shell::LogicalSize size);

}  // namespace nimbalo::zoma_widget
