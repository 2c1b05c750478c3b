#include "app/input_threads.hpp"

#include <cmath>
#include <mutex>
#include <thread>

namespace nimbalo::app {

namespace {

using namespace std::chrono_literals;

// Process-wide; never destroyed, since detached threads use it until the process ends.
struct InputTapState {
    std::mutex lock;  // guards `wiring` and `channel` once set
    InputWiring* wiring = nullptr;
    std::shared_ptr<InputChannel> channel;
    std::atomic<bool> tap_running{false}, tap_starting{false}, key_seen{false};
    std::atomic<InputClock::rep> last_tap_event{0};
};

InputTapState& tap_state() {
    static auto* state = new InputTapState();
    return *state;
}

InputClock::time_point last_tap_event() {
    return InputClock::time_point(InputClock::duration(tap_state().last_tap_event.load()));
}

PetInputEvent ready_event() {
    return {"ready", "", std::nullopt};
}

void report_ready(InputWiring& w) {
    w.sinks.emit_input(ready_event());
    w.emit_permission(true);
}

void event_tap_thread(InputWiring* w, std::shared_ptr<InputChannel> channel) {
    InputTapState& st = tap_state();
    if (!w->platform->create_tap()) {
        st.tap_starting = false;
        w->sinks.log("[nimbalo] 全局输入监听启动失败：缺少输入监控权限");
        w->emit_permission(false);
        return;
    }
    st.tap_running = true;
    st.tap_starting = false;
    w->sinks.log("[nimbalo] 全局输入监听已启动");
    if (input_permission_granted()) {
        report_ready(*w);
    } else {
        w->sinks.log("[nimbalo] 未获得「输入监控」权限：鼠标可见，但系统会屏蔽全局键盘事件");
        w->emit_permission(false);
    }
    w->platform->run_tap([w, channel](InputMessage m) {
        if (const auto* key = std::get_if<KeyMessage>(&m)) {
            // Keys never leave the tap while the shield is up or a password field has focus.
            if (w->sinks.shield_up() || w->platform->secure_input_enabled()) return;
            (void)key;
        }
        channel->try_send(std::move(m));
    });
    st.tap_running = false;
}

void spawn_event_tap_thread() {
    InputTapState& st = tap_state();
    if (st.tap_running) return;
    bool expected = false;
    if (!st.tap_starting.compare_exchange_strong(expected, true)) return;
    InputWiring* w;
    std::shared_ptr<InputChannel> channel;
    {
        std::lock_guard lock(st.lock);
        w = st.wiring;
        channel = st.channel;
    }
    if (w == nullptr || !channel) {
        st.tap_starting = false;
        return;
    }
    try {
        std::thread(event_tap_thread, w, channel).detach();
    } catch (...) {
        st.tap_starting = false;
    }
}

void consumer_thread(InputWiring* w, std::shared_ptr<InputChannel> channel) {
    InputSinks sinks = w->sinks;
    InputConsumer consumer(sinks);
    for (;;) {
        InputMessage m = channel->receive();
        tap_state().last_tap_event = InputClock::now().time_since_epoch().count();
        if (std::holds_alternative<KeyMessage>(m)) tap_state().key_seen = true;
        consumer.handle(m);
    }
}

void poller_thread(InputWiring* w) {
    PointerPoller poller(*w);
    for (;;) std::this_thread::sleep_for(poller.pass(InputClock::now(), last_tap_event()));
}

void watchdog_thread(InputWiring* w) {
    bool previous = false;
    for (;;) {
        bool secure = w->platform->secure_input_enabled();
        w->secure_input_shield(secure);
        if (secure != previous) {
            previous = secure;
            if (!secure) ensure_input_tap();
        } else if (!secure && input_permission_granted() && tap_state().tap_running &&
                   !w->platform->tap_enabled()) {
            ensure_input_tap();
            if (w->platform->tap_enabled())
                w->sinks.log("[nimbalo] 检测到事件监听处于暂停状态，已自动恢复");
        }
        std::this_thread::sleep_for(350ms);
    }
}

}  // namespace

bool input_permission_granted() {
    InputTapState& st = tap_state();
    if (st.key_seen) return true;
    std::lock_guard lock(st.lock);
    return st.wiring != nullptr && st.wiring->platform->permission_granted();
}

void ensure_input_tap() {
    InputTapState& st = tap_state();
    InputWiring* w;
    {
        std::lock_guard lock(st.lock);
        w = st.wiring;
    }
    if (w == nullptr) return;
    if (st.tap_running) {
        w->platform->enable_tap();
    } else if (input_permission_granted()) {
        spawn_event_tap_thread();
    }
}

void spawn_input_threads(InputWiring wiring) {
    InputTapState& st = tap_state();
    InputWiring* w;
    std::shared_ptr<InputChannel> channel;
    {
        std::lock_guard lock(st.lock);
        if (st.wiring != nullptr) return;
        st.wiring = w = new InputWiring(std::move(wiring));  // lives until the process ends
        st.channel = channel = std::make_shared<InputChannel>();
    }
    std::thread(watchdog_thread, w).detach();
    std::thread(consumer_thread, w, channel).detach();
    std::thread(poller_thread, w).detach();
    spawn_event_tap_thread();
}

PointerPoller::Clock::duration PointerPoller::pass(Clock::time_point now,
                                                   Clock::time_point last_tap_event) {
    auto permission_probe_due = [&] {
        return !last_permission_check_ || now - *last_permission_check_ >= 1500ms;
    };
    if (now - last_tap_event >= 600ms) {
        auto p = w_.platform->pointer_location();
        if (p && std::isfinite(p->x) && std::isfinite(p->y)) {
            if (!last_position_ || std::abs(p->x - last_position_->x) > 0.5 ||
                std::abs(p->y - last_position_->y) > 0.5) {
                w_.sinks.update_click_through(p->x, p->y);
                w_.sinks.emit_pointer(p->x, p->y);
                w_.sinks.broadcast_pointer(p->x, p->y);
                last_position_ = p;
                last_movement_ = last_hit_refresh_ = now;
            } else if (now - last_hit_refresh_ >= 300ms) {
                w_.sinks.update_click_through(p->x, p->y);
                last_hit_refresh_ = now;
            }
        }
        if (permission_probe_due()) {
            if (!permission_reported_ && input_permission_granted()) {
                ensure_input_tap();
                report_ready(w_);
                permission_reported_ = true;
            } else if (input_permission_granted() && !w_.platform->secure_input_enabled() &&
                       (!tap_state().tap_running || !w_.platform->tap_enabled())) {
                ensure_input_tap();
            }
            last_permission_check_ = now;
        }
        return now - last_movement_ < 800ms ? Clock::duration(20ms) : Clock::duration(50ms);
    }
    if (!permission_reported_ && permission_probe_due() && input_permission_granted()) {
        ensure_input_tap();
        report_ready(w_);
        permission_reported_ = true;
        last_permission_check_ = now;
    }
    return 300ms;
}

}  // namespace nimbalo::app
