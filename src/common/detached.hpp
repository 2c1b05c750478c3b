#pragma once
// Work on a thread of its own that the caller waits for only so long.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace nimbalo {

// Runs `work` on a detached thread and waits up to `deadline` for what it gives: none while it
// still runs then (it goes on, and what it gives is dropped). The thread shares nothing with the
// caller but that result. Throws std::system_error when no thread can be started.
template <class Work>
std::optional<std::invoke_result_t<Work&>> wait_detached_until(
    Work work, std::chrono::steady_clock::time_point deadline) {
    using Value = std::invoke_result_t<Work&>;
    struct Result {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Value> value;
    };
    auto result = std::make_shared<Result>();
    std::thread([result, work = std::move(work)]() mutable {
        Value value = work();
        std::lock_guard guard(result->lock);
        result->value = std::move(value);
        result->done.notify_all();
    }).detach();
    std::unique_lock guard(result->lock);
    result->done.wait_until(guard, deadline, [&] { return result->value.has_value(); });
    return result->value;
}

}  // namespace nimbalo
