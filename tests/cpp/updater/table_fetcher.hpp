#pragma once
// A Fetcher that answers from a table by URL (no entry: a refused connection) and keeps what was
// asked.
#include <unistd.h>

#include <algorithm>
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
    // A served file arrives in chunks of `chunk` bytes with its Content-Length; other URLs
    // refuse the connection.
    std::expected<std::uint64_t, updater::FetchError> download(
        const updater::DownloadRequest& request, int out,
        const updater::ChunkCallback& on_chunk) override {
        std::string bytes;
        std::size_t chunk = 0;
        {
            std::lock_guard lock(mutex_);
            downloads_.push_back(request.url);
            auto it = files_.find(request.url);
            if (it == files_.end())
                return std::unexpected(updater::FetchError{"Connection refused", false});
            bytes = it->second.first;
            chunk = it->second.second;
        }
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            std::size_t n = std::min(chunk, bytes.size() - at);
            if (::write(out, bytes.data() + at, n) != static_cast<ssize_t>(n))
                return std::unexpected(updater::FetchError{"write failed", false});
            on_chunk(n, bytes.size());
        }
        return bytes.size();
    }
    void serve_file(const std::string& url, std::string bytes, std::size_t chunk = 64 * 1024) {
        std::lock_guard lock(mutex_);
        files_[url] = {std::move(bytes), chunk};
    }
    std::vector<std::string> downloads() const {
        std::lock_guard lock(mutex_);
        return downloads_;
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
    std::map<std::string, std::pair<std::string, std::size_t>> files_;
    std::vector<std::string> downloads_;
};

}  // namespace nimbalo::testing
