#pragma once
// The quota summary as the bridge hands it out. A refresh reads other tools' logs and can take
// seconds; requests that arrive while one runs share it instead of each reading the same files,
// and none of them holds a thread while it waits.
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace nimbalo::bridge {

using SummaryResult = std::expected<Json, std::string>;

// The quota board as agents and GET /api/quotas see it, refreshed now.
SummaryResult build_quota_summary();

class SharedRefresh {
  public:
    using Build = std::function<SummaryResult()>;
    using Done = std::function<void(const SummaryResult&)>;

    explicit SharedRefresh(Build build) : build_(std::move(build)) {}
    SharedRefresh(const SharedRefresh&) = delete;
    SharedRefresh& operator=(const SharedRefresh&) = delete;

    // Never waits: `done` is called, on the refresh's own thread, with the result of the refresh
    // under way, or of one begun now when none is.
    void request(Done done);
    // The same result, waited for.
    SummaryResult wait();

  private:
    void run();

    Build build_;
    std::mutex mutex_;
    std::vector<Done> waiting_;
    bool running_ = false;
};

// The process's one shared refresh of the summary (`build_quota_summary`).
SharedRefresh& quota_summaries();

}  // namespace nimbalo::bridge
