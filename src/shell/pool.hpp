#pragma once
// Thread pools behind App::spawn (a fixed set of workers) and App::spawn_blocking (grows by one
// thread whenever every thread is busy; idle threads leave after a while).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace nimbalo::shell {

class ThreadPool {
  public:
    // `max_threads` 0 = no limit (the growing pool).
    ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_exit);
    ~ThreadPool();  // shutdown()
    // Stops taking jobs, drops queued ones and waits for running ones to finish.
    void shutdown();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Never waits for a job. Anything a job throws is caught and dropped.
    void submit(std::function<void()> job);

  private:
    struct State;
    static void work(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace nimbalo::shell
