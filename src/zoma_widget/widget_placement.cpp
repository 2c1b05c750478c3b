#include "zoma_widget/widget_placement.hpp"

#include <algorithm>
#include <cmath>

namespace nimbalo::zoma_widget {

namespace {

constexpr double kQuotaWidth = 420;

const char* window_label(WidgetKind kind) {
    return kind == WidgetKind::Quota ? "quota-widget" : "zoma-widget";
}

WidgetCorner default_corner(WidgetKind kind) {
    return kind == WidgetKind::Quota ? WidgetCorner::TopRight : WidgetCorner::BottomLeft;
}

}  // namespace

WidgetCorner widget_corner(WidgetKind kind, std::string_view name) {
    if (name == "top-left") return WidgetCorner::TopLeft;
    if (name == "top-right") return WidgetCorner::TopRight;
    if (name == "bottom-left") return WidgetCorner::BottomLeft;
    if (name == "bottom-right") return WidgetCorner::BottomRight;
    return default_corner(kind);
}

WorkArea logical_work_area(const shell::Monitor& m) {
    double s = std::max(m.scale_factor, 1.0);
    return {m.work_position.x / s, m.work_position.y / s, m.work_size.width / s,
            m.work_size.height / s};
}

shell::LogicalPosition corner_position(WidgetKind kind, WidgetCorner corner, const WorkArea& a,
                                       shell::LogicalSize size) {
    const double X = a.x, Y = a.y, W = a.width, H = a.height, h = size.height;
    if (kind == WidgetKind::Quota) {
        const double right = X + std::max(W - kQuotaWidth - 2, 2.0);
        const double bottom = Y + std::max(H - h - 2, 2.0);
        switch (corner) {
            case WidgetCorner::TopLeft:
                return {X + 2, Y + 2};
            case WidgetCorner::TopRight:
                return {right, Y + 2};
            case WidgetCorner::BottomRight:
                return {right, bottom};
            case WidgetCorner::BottomLeft:
                return {X + 2, bottom};
        }
    }
    const double w = size.width;
    const double right = X + std::max(W - w - 12, 12.0);
    switch (corner) {
        case WidgetCorner::TopLeft:
            return {X + 12, Y + 12};
        case WidgetCorner::TopRight:
            return {right, Y + 12};
        case WidgetCorner::BottomRight:
            return {right, Y + std::max(H - h - 18, 12.0)};
        case WidgetCorner::BottomLeft:
            break;
    }
    return {X + 16, Y + std::max(H - h - 24, 16.0)};
}

bool visible_on_some_screen(const std::vector<shell::Monitor>& monitors, shell::LogicalPosition pos,
                            shell::LogicalSize size) {
    if (monitors.empty()) return true;
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return false;
    const double strip_h = std::min(size.height, kWidgetHeaderStrip);
    double covered = 0;
    for (const auto& m : monitors) {
        WorkArea a = logical_work_area(m);
        double overlap_w = std::min(pos.x + size.width, a.x + a.width) - std::max(pos.x, a.x);
        double overlap_h = std::min(pos.y + strip_h, a.y + a.height) - std::max(pos.y, a.y);
        if (overlap_w > 0 && overlap_h > 0) covered += overlap_w * overlap_h;
    }
    // Half a point of slack for positions rounded between physical pixels and points.
    return covered >= size.width * strip_h - 0.5 * (size.width + strip_h);
}

namespace {

// The work area of the monitor a widget is placed on: that of the widget's own window, else of
// window `main`, else the primary monitor's; none without either window or a monitor.
std::optional<WorkArea> placement_area(shell::Backend& b, WidgetKind kind) {
    const char* own = window_label(kind);
    std::optional<shell::Monitor> monitor;
    if (b.has_window(own))
        monitor = b.current_monitor(own);
    else if (b.has_window("main"))
        monitor = b.current_monitor("main");
    else
        return std::nullopt;
    if (!monitor) monitor = b.primary_monitor();
    if (!monitor) return std::nullopt;
    return logical_work_area(*monitor);
}

// Window `main` in logical points, when it is there.
std::optional<LogicalRect> pet_window(const shell::Backend& b) {
    if (!b.has_window("main")) return std::nullopt;
    auto pos = b.outer_position("main");
    auto size = b.inner_size("main");
    if (!pos || !size) return std::nullopt;
    const double s = std::max(b.scale_factor("main"), 1.0);
    return LogicalRect{pos->x / s, pos->y / s, size->width / s, size->height / s};
}

constexpr double kPetGap = 8;

}  // namespace

std::optional<shell::LogicalPosition> place_widget(shell::Backend& b, WidgetKind kind,
                                                   std::string_view corner,
                                                   shell::LogicalSize size) {
    auto area = placement_area(b, kind);
    if (!area) return std::nullopt;
    return corner_position(kind, widget_corner(kind, corner), *area, size);
}

shell::LogicalPosition clear_of(shell::LogicalPosition pos, shell::LogicalSize size,
                                const WorkArea& area, const LogicalRect& avoid, double gap) {
    const bool covers = pos.x < avoid.x + avoid.width && avoid.x < pos.x + size.width &&
                        pos.y < avoid.y + avoid.height && avoid.y < pos.y + size.height;
    if (!covers) return pos;
    const shell::LogicalPosition beside[] = {
        {avoid.x - gap - size.width, pos.y},
        {avoid.x + avoid.width + gap, pos.y},
        {pos.x, avoid.y - gap - size.height},
        {pos.x, avoid.y + avoid.height + gap},
    };
    auto fits = [&](shell::LogicalPosition p) {
        return p.x >= area.x && p.y >= area.y && p.x + size.width <= area.x + area.width &&
               p.y + size.height <= area.y + area.height;
    };
    std::optional<shell::LogicalPosition> best;
    double shortest = 0;
    for (const auto& p : beside) {
        const double move = std::abs(p.x - pos.x) + std::abs(p.y - pos.y);
        if (fits(p) && (!best || move < shortest)) {
            best = p;
            shortest = move;
        }
    }
    return best.value_or(pos);
}

std::optional<shell::LogicalPosition> first_place(shell::Backend& b, WidgetKind kind,
                                                  shell::LogicalSize size) {
    auto area = placement_area(b, kind);
    if (!area) return std::nullopt;
    auto pos = corner_position(kind, default_corner(kind), *area, size);
    if (auto pet = pet_window(b)) pos = clear_of(pos, size, *area, *pet, kPetGap);
    return pos;
}

std::optional<shell::LogicalPosition> remembered_position(shell::Backend& b, WidgetKind kind,
                                                          std::optional<double> x,
                                                          std::optional<double> y,
                                                          shell::LogicalSize size) {
    if (!x || !y) return std::nullopt;
    shell::LogicalPosition pos{*x, *y};
    if (visible_on_some_screen(b.monitors(), pos, size)) return pos;
    auto primary = b.primary_monitor();
    if (!primary) return std::nullopt;
    return corner_position(kind, default_corner(kind), logical_work_area(*primary), size);
}

}  // namespace nimbalo::zoma_widget
