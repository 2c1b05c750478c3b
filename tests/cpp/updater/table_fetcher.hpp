#pragma once
// A Fetcher that answers from a table by URL (no entry: a refused connection) and keeps what was
// asked.
#include <map>
#include <mutex>
#include <vector>

#include "updater/fetch.hpp"

namespace nimbalo::testing {

class TableFetcher : public updater::Fetcher {
  public:
    using Answer = std::expected<updater::FetchResponse, updater::FetchError>;
    explicit TableFetcher(std::map<std::string, Answer> answers = {})
        : answers_(std::move(answers)) {}

    Answer get(const updater::FetchRequest& request) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(request);
        auto it = answers_.find(request.url);
        if (it == answers_.end())
            return std::unexpected(updater::FetchError{"Connection refused", false});
        return it->second;
    }
    // The archive downloads are not served from the table.
    std::expected<std::string, updater::FetchError> download(const updater::DownloadRequest&,
                                                             const updater::ChunkCallback&) override {
        return std::unexpected(updater::FetchError{"Connection refused", false});
    }
    void set(std::map<std::string, Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    std::vector<updater::FetchRequest> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<updater::FetchRequest> asked_;
};

}  // namespace nimbalo::testing
