#include "shell/pool.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace nimbalo::shell {

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable work;     // a job arrived or the pool stops
    std::condition_variable drained;  // a thread left
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
    std::size_t max_threads;
    std::chrono::milliseconds idle_exit;
};

void ThreadPool::work(std::shared_ptr<State> state) {
    auto& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.jobs.empty() && !s.stopping) {
            ++s.idle;
            bool woke =
                s.work.wait_for(lock, s.idle_exit, [&] { return s.stopping || !s.jobs.empty(); });
            --s.idle;
            // Idle too long: leave, unless this is a fixed pool (those keep their threads).
            if (!woke && s.max_threads == 0) break;
            continue;
        }
        if (s.stopping) break;
        auto job = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[nimbalo] background job failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "[nimbalo] background job failed\n");
        }
        job = nullptr;  // release what the job held before taking the lock again
        lock.lock();
    }
    --s.threads;
    s.drained.notify_all();
}

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads;
    state_->idle_exit = idle_exit;
}

ThreadPool::~ThreadPool() {
    shutdown();
}

void ThreadPool::shutdown() {
    std::deque<std::function<void()>> dropped;
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->jobs);
    state_->work.notify_all();
    state_->drained.wait(lock, [&] { return state_->threads == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
    bool room = state_->max_threads == 0 || state_->threads < state_->max_threads;
    if (state_->idle < state_->jobs.size() && room) {
        try {
            std::thread(work, state_).detach();
            ++state_->threads;
        } catch (const std::system_error& e) {
            // The job stays queued for the threads that exist.
            std::fprintf(stderr, "[nimbalo] failed to spawn thread: %s\n", e.what());
        }
    }
    state_->work.notify_one();
}

}  // namespace nimbalo::shell
