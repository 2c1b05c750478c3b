#pragma once
// Task-side waits for work that must run on the main thread (window operations, dialogs, the
// clipboard). Never call these on the main thread itself.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "shell/app.hpp"

namespace nimbalo::shell {

// Runs `fn` on the main thread and waits for its result; none when the main thread did not run
// it within `limit` (the loop has ended or is stuck) or it threw.
template <class F>
auto run_on_main(App& app, F fn, std::chrono::milliseconds limit = std::chrono::seconds(10))
    -> std::optional<decltype(fn())> {
    using T = decltype(fn());
    auto done = std::make_shared<std::promise<T>>();
    auto answer = done->get_future();
    app.post_to_main([done, fn = std::move(fn)]() mutable {
        try {
            done->set_value(fn());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
    try {
        return answer.get();
    } catch (...) {
        return std::nullopt;
    }
}

// Starts an asynchronous main-thread operation that reports through a callback (`start` gets
// the callback) and waits for the report, as long as it takes. `dropped` is the answer when the
// callback is destroyed without being called.
template <class T, class Start>
T await_on_main(App& app, Start start, T dropped) {
    struct Slot {
        std::promise<T> promise;
        std::atomic<bool> set{false};
        void answer(T value) {
            if (!set.exchange(true)) promise.set_value(std::move(value));
        }
    };
    // Answers `dropped` when the last copy of the callback goes without an answer.
    struct Guard {
        Guard(std::shared_ptr<Slot> s, T d) : slot(std::move(s)), dropped(std::move(d)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { slot->answer(std::move(dropped)); }
        std::shared_ptr<Slot> slot;
        T dropped;
    };
    auto slot = std::make_shared<Slot>();
    auto answer = slot->promise.get_future();
    auto guard = std::make_shared<Guard>(slot, std::move(dropped));
    app.post_to_main([start = std::move(start), guard]() mutable {
        start([guard](T value) { guard->slot->answer(std::move(value)); });
    });
    guard.reset();
    return answer.get();
}

}  // namespace nimbalo::shell
