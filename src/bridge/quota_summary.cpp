#include "bridge/quota_summary.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "ai_quota/summary.hpp"
#include "common/clock.hpp"
#include "common/home.hpp"
#include "common/memory.hpp"

namespace nimbalo::bridge {

std::expected<Json, std::string> build_quota_summary() {
    const std::uint64_t now = now_unix_ms();
    return ai_quota::build_quota_summary_at(home_dir(), now);
}

void SharedRefresh::request(Done done) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(done));
        if (running_) return;
        running_ = true;
    }
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
        std::vector<Done> waiting;
        {
            std::lock_guard lock(mutex_);
            waiting.swap(waiting_);
            running_ = false;
        }
        const SummaryResult failed = std::unexpected(std::string("quota refresh could not start"));
        for (auto& d : waiting) d(failed);
    }
}

void SharedRefresh::run() {
    SummaryResult result;
    try {
        result = build_();
    } catch (const std::exception& e) {
        result = std::unexpected(std::string("quota refresh failed: ") + e.what());
    } catch (...) {
        result = std::unexpected(std::string("quota refresh failed"));
    }
    // What the refresh read is freed by now; a large board must not leave it resident.
    release_free_memory();
    // Whoever asks from here on gets a refresh of their own.
    std::vector<Done> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(waiting_);
        running_ = false;
    }
    for (auto& done : waiting) {
        try {
            done(result);
        } catch (...) {
            // One waiter's failure is its own.
        }
    }
}

SummaryResult SharedRefresh::wait() {
    auto promise = std::make_shared<std::promise<SummaryResult>>();
    auto future = promise->get_future();
    request([promise](const SummaryResult& result) { promise->set_value(result); });
    return future.get();
}

SharedRefresh& quota_summaries() {
    // Never destroyed: its thread may still run when the process ends.
    static SharedRefresh* shared = new SharedRefresh(build_quota_summary);
    return *shared;
}

}  // namespace nimbalo::bridge
