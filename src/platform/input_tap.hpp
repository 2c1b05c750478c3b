#pragma once
// The system-wide input source behind the pet's mirroring: a listen-only tap of raw key and
// button events and pointer motion, the pointer position, the permission probe and the
// secure-input probe. One implementation per platform, plus fakes in tests.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace nimbalo {

using InputClock = std::chrono::steady_clock;

struct KeyMessage {
    bool down;
    std::uint16_t code;
    InputClock::time_point at;
};
struct ButtonMessage {
    bool down;
    bool left;
    double x, y;
};
struct MoveMessage {
    double x, y;
};
using InputMessage = std::variant<KeyMessage, ButtonMessage, MoveMessage>;

struct ScreenPoint {
    double x, y;  // screen points: root pixels divided by the desktop scale
};

class InputPlatform {
  public:
    virtual ~InputPlatform() = default;

    // Whether the system lets this process observe global input.
    virtual bool permission_granted() = 0;
    // Whether a password field has the keyboard focus (secure input).
    virtual bool secure_input_enabled() = 0;
    virtual std::optional<ScreenPoint> pointer_location() = 0;

    // Creates the tap on the calling thread. False when it cannot be created. Otherwise
    // `run_tap` delivers every observed event to `sink` until `stop_tap`; the sink must not
    // block. Auto-repeated key downs are never delivered, and pointer moves at most one
    // every 16 ms.
    virtual bool create_tap() = 0;
    virtual void run_tap(const std::function<void(InputMessage)>& sink) = 0;
    virtual bool tap_enabled() = 0;
    virtual void enable_tap() = 0;
};

// The platform's implementation (X11 on desktop builds).
std::unique_ptr<InputPlatform> make_input_platform();

}  // namespace nimbalo
