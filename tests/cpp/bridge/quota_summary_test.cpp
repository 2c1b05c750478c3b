#include "bridge/quota_summary.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace nimbalo::bridge {
namespace {

// A refresh that counts its runs and, while the gate is closed, waits for the test.
struct GatedBuild {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int runs = 0;
    bool fail = false;
    std::vector<SummaryResult> results;

    SummaryResult build() {
        std::unique_lock lock(mutex);
        int run = ++runs;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        if (fail) throw std::runtime_error("broken store");
        return Json{{"run", run}};
    }
    SharedRefresh::Done record() {
        return [this](const SummaryResult& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
            changed.notify_all();
        };
    }
    void wait_for(int n_runs, std::size_t n_results) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return runs >= n_runs && results.size() >= n_results; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(SharedRefresh, RequestsThatArriveWhileOneRunsShareIt) {
    GatedBuild gate;
    SharedRefresh shared([&] { return gate.build(); });
    shared.request(gate.record());
    gate.wait_for(1, 0);
    for (int i = 0; i < 4; ++i) shared.request(gate.record());
    gate.release();
    gate.wait_for(1, 5);
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_EQ(gate.runs, 1);
        for (const auto& r : gate.results) EXPECT_EQ(r, SummaryResult(Json{{"run", 1}}));
    }
    // Once it has ended, the next request gets a refresh of its own.
    EXPECT_EQ(shared.wait(), SummaryResult(Json{{"run", 2}}));
}

TEST(SharedRefresh, AFailingRefreshFailsEveryoneWhoSharedIt) {
    GatedBuild gate;
    gate.fail = true;
    SharedRefresh shared([&] { return gate.build(); });
    shared.request(gate.record());
    gate.wait_for(1, 0);
    shared.request(gate.record());
    gate.release();
    gate.wait_for(1, 2);
    std::lock_guard lock(gate.mutex);
    ASSERT_EQ(gate.results.size(), 2u);
    for (const auto& r : gate.results) {
        ASSERT_FALSE(r.has_value());
        EXPECT_NE(r.error().find("broken store"), std::string::npos);
    }
}

}  // namespace
}  // namespace nimbalo::bridge
