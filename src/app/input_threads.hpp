#pragma once
// The threads behind global input: the tap thread, the consumer, the pointer and permission
// poller, and the secure-input watchdog. Started once by the setup step.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/input.hpp"
#include "platform/input_tap.hpp"

namespace nimbalo::app {

// Everything the input threads reach outside themselves.
struct InputWiring {
    std::shared_ptr<InputPlatform> platform;
    InputSinks sinks;
    std::function<void(bool)> emit_permission;      // `pet-permission` {accessibility}
    std::function<void(bool)> secure_input_shield;  // the secure-input source of the shield
};

// Starts the four threads; a second call does nothing.
void spawn_input_threads(InputWiring wiring);
// Re-enables the live tap, or starts a tap thread when permission is present.
void ensure_input_tap();
bool input_permission_granted();

// One pass of the pointer poller, separated from its thread for tests.
class PointerPoller {
  public:
    using Clock = std::chrono::steady_clock;
    explicit PointerPoller(InputWiring& wiring) : w_(wiring) {}
    // Returns how long to sleep before the next pass.
    Clock::duration pass(Clock::time_point now, Clock::time_point last_tap_event);

  private:
    InputWiring& w_;
    bool permission_reported_ = false;
    std::optional<Clock::time_point> last_permission_check_;
    std::optional<ScreenPoint> last_position_;
    Clock::time_point last_movement_{}, last_hit_refresh_{};
};

}  // namespace nimbalo::app
