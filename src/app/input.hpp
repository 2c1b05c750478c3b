#pragma once
// Global keyboard and mouse input: the messages the platform tap produces, the bounded channel
// they travel on, and the consumer that turns them into page events, bridge broadcasts and
// click-through updates.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>

#include "bridge/state.hpp"
#include "platform/input_tap.hpp"

namespace nimbalo::app {

// One global input event as the pages and the overlay see it.
using PetInputEvent = bridge::PetInputEvent;
// Its JSON form: "kind", "label", then "button" only for mouse events.
nlohmann::ordered_json pet_input_json(const PetInputEvent& event);

nlohmann::ordered_json pointer_json(double x, double y);

// Bounded, non-blocking for senders.
class InputChannel {
  public:
    static constexpr std::size_t kCapacity = 256;
    // False when full: the message is dropped.
    bool try_send(InputMessage message);
    InputMessage receive();  // blocks

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<InputMessage> queue_;
};

struct KeyInfo {
    std::uint16_t code;
    InputClock::time_point at;
};

// What the consumer reaches outside itself.
struct InputSinks {
    std::function<void(const PetInputEvent&)> emit_input;  // `pet-input` to every window
    std::function<void(double, double)> emit_pointer;      // `pet-pointer`
    std::function<void(const PetInputEvent&, std::optional<KeyInfo>)> broadcast_input;
    std::function<void(double, double)> broadcast_pointer;
    std::function<void(double, double)> update_click_through;
    std::function<void(bool)> set_button_held;
    std::function<bool()> window_takes_pointer;  // not locked and not click-through
    std::function<bool()> shield_up;
    std::function<std::uint64_t()> shield_epoch;
    std::function<bool()> secure_input;
    std::function<void()> raise_shield;  // the system's secure input raised the privacy shield
    std::function<void(const char*)> log;
};

class InputConsumer {
  public:
    explicit InputConsumer(InputSinks sinks) : sinks_(std::move(sinks)) {}
    void handle(const InputMessage& message);
    bool key_seen() const { return key_seen_; }
    InputClock::time_point last_event() const { return last_event_; }

  private:
    void handle_key(const KeyMessage& key);
    void emit(const PetInputEvent& event, std::optional<KeyInfo> key);

    InputSinks sinks_;
    std::unordered_set<std::uint16_t> pressed_;
    std::uint64_t epoch_ = 0;
    bool key_seen_ = false;
    bool first_logged_ = false;
    InputClock::time_point last_event_{};
};

}  // namespace nimbalo::app
