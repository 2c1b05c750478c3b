#pragma once
// The control centre: window "pet-menu" beside the pet window. The native side carries the pet
// page's state snapshot to the menu page and the menu page's actions back to window "main"; it
// opens, sizes, places and hides the window, and hides it when it loses the focus.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "shell/app.hpp"

namespace nimbalo::app {

// ---- placement beside the pet window --------------------------------------------------------

struct BesidePosition {
    shell::PhysicalPosition physical;
    shell::LogicalPosition logical;
};

// Outer geometry of window "main", physical pixels.
struct MainGeometry {
    double scale_factor = 1.0;
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
};

// Where a window of w x h logical points goes beside the pet window inside the work area: left
// of it with its right edge `gap` points from the pet's left edge (right of it when that leaves
// the work area), its bottom edge `drop` points below the pet's bottom edge, clamped to the work
// area (4 points below its top). A scale below 1 counts as 1.
BesidePosition beside_main(const MainGeometry& main, const shell::Monitor& monitor, double w,
                           double h, double gap, double drop);

// The height an open menu whose top stands at `top` (physical) may have, from the h logical points
// asked for: no more than reaches the work area's bottom (the page scrolls inside the rest), at
// least 1. A scale below 1 counts as 1.
double height_below_top(int top, const shell::Monitor& monitor, double scale, double h);

// The same for the live window "main" on its monitor (else the primary one); none when the window,
// its geometry or a monitor is unknown. Main thread.
std::optional<BesidePosition> place_beside_main(const shell::Backend& backend, double w, double h,
                                                double gap, double drop);

// Moves a window to a physical position. Main thread.
void move_to_physical(shell::Backend& backend, std::string_view label,
                      shell::PhysicalPosition position);

// ---- the control centre ---------------------------------------------------------------------

// Milliseconds of a monotonic clock: the focus rule measures intervals only.
using MenuClock = std::function<std::uint64_t()>;
std::uint64_t monotonic_ms();

// What the menu keeps between calls. One per application.
class PetMenu {
  public:
    static constexpr double kWidth = 276, kOpenHeight = 560, kMinHeight = 380, kMaxHeight = 760;
    static constexpr double kGap = -8, kDrop = 16, kTopMargin = 4;
    static constexpr std::uint64_t kFocusGraceMs = 450, kResizeBackdateMs = 270;

    explicit PetMenu(MenuClock clock = monotonic_ms) : clock_(std::move(clock)) {}

    // The snapshot slot: {} until the first store; every store replaces the value whole.
    void store(shell::Json snapshot);
    shell::Json snapshot() const;

    // The mark the focus rule measures from. Opening also frees the menu's top (below).
    void mark_opened();
    // Whether the open menu keeps its top: false for the first resize after it opened (which places
    // it beside the pet for the height its content asks), true for every later one, so the menu
    // holds still under the pointer while it is open.
    bool keeps_top();
    // After a resize of the visible menu: the mark moves (only forward) to 270 ms before now, so a
    // focus loss caused by the resize is ignored.
    void note_resize();
    // Whether a focus loss now hides the menu (450 ms or more after the mark).
    bool focus_loss_hides() const;

    // Only one call builds the window: false when another one is building it.
    bool begin_creating();
    void end_creating();

  private:
    MenuClock clock_;
    mutable std::mutex lock_;
    shell::Json snapshot_ = shell::Json::object();
    std::atomic<std::uint64_t> opened_at_{0};
    std::atomic<bool> creating_{false};
    std::atomic<bool> placed_{false};
};

// open_pet_menu, close_pet_menu, sync_pet_menu_state, get_pet_menu_state, resize_pet_menu,
// dispatch_pet_menu_action, and the focus handler of window "pet-menu".
void register_pet_menu_commands(shell::App& app, MenuClock clock = monotonic_ms);

}  // namespace nimbalo::app
