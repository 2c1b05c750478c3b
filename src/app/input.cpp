#include "app/input.hpp"

#include <cmath>

#include "platform/keymap.hpp"

namespace nimbalo::app {

nlohmann::ordered_json pet_input_json(const PetInputEvent& event) {
    nlohmann::ordered_json j;
    j["kind"] = event.kind;
    j["label"] = event.label;
    if (event.button) j["button"] = *event.button;
    return j;
}

nlohmann::ordered_json pointer_json(double x, double y) {
    nlohmann::ordered_json j;
    j["x"] = std::isfinite(x) ? nlohmann::ordered_json(x) : nlohmann::ordered_json(nullptr);
    j["y"] = std::isfinite(y) ? nlohmann::ordered_json(y) : nlohmann::ordered_json(nullptr);
    return j;
}

bool InputChannel::try_send(InputMessage message) {
    {
        std::lock_guard lock(lock_);
        if (queue_.size() >= kCapacity) return false;
        queue_.push_back(std::move(message));
    }
    ready_.notify_one();
    return true;
}

InputMessage InputChannel::receive() {
    std::unique_lock lock(lock_);
    ready_.wait(lock, [&] { return !queue_.empty(); });
    InputMessage m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

void InputConsumer::emit(const PetInputEvent& event, std::optional<KeyInfo> key) {
    sinks_.emit_input(event);
    sinks_.broadcast_input(event, key);
}

void InputConsumer::handle(const InputMessage& message) {
    last_event_ = InputClock::now();
    if (!first_logged_) {
        first_logged_ = true;
        sinks_.log("[nimbalo] 全局输入已收到第一条事件");
    }
    if (const auto* move = std::get_if<MoveMessage>(&message)) {
        sinks_.update_click_through(move->x, move->y);
        sinks_.emit_pointer(move->x, move->y);
        sinks_.broadcast_pointer(move->x, move->y);
    } else if (const auto* button = std::get_if<ButtonMessage>(&message)) {
        if (button->left && !button->down) {
            sinks_.set_button_held(false);
            sinks_.update_click_through(button->x, button->y);
        } else if (button->left && button->down) {
            if (sinks_.window_takes_pointer()) sinks_.set_button_held(true);
        }
        emit({button->down ? "mousedown" : "mouseup", "", button->left ? "left" : "right"},
             std::nullopt);
    } else {
        handle_key(std::get<KeyMessage>(message));
    }
}

void InputConsumer::handle_key(const KeyMessage& key) {
    if (!key_seen_) {
        key_seen_ = true;
        emit({"ready", "", std::nullopt}, std::nullopt);
    }
    std::uint64_t epoch = sinks_.shield_epoch();
    if (epoch != epoch_) {
        pressed_.clear();
        epoch_ = epoch;
    }
    bool shield = sinks_.shield_up();
    if (shield || sinks_.secure_input()) {
        if (!shield) sinks_.raise_shield();
        pressed_.clear();
        epoch_ = sinks_.shield_epoch();
        return;
    }
    auto label = key_label(key.code);
    if (!label) return;
    if (key.down) {
        pressed_.insert(key.code);
    } else if (pressed_.erase(key.code) == 0) {
        return;
    }
    emit({key.down ? "keydown" : "keyup", std::string(*label), std::nullopt},
         KeyInfo{key.code, key.at});
}

}  // namespace nimbalo::app
