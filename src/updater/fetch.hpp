#pragma once
// HTTPS GET of small release files. Only https is spoken, also after redirects; the proxy comes
// from the environment (http_proxy, https_proxy, no_proxy).
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

namespace nimbalo::updater {

struct FetchRequest {
    std::string url;
    std::chrono::milliseconds timeout{6000};
    std::size_t max_bytes = 1024 * 1024;
};

struct FetchResponse {
    long status = 0;  // the HTTP status of the last response
    std::string body;
};

struct FetchError {
    std::string text;
    bool timed_out = false;
};

class Fetcher {
  public:
    virtual ~Fetcher() = default;
    // Any HTTP status is an answer; only a transport failure is an error.
    virtual std::expected<FetchResponse, FetchError> get(const FetchRequest& request) = 0;
};

// The libcurl implementation; `user_agent` is sent with every request.
std::unique_ptr<Fetcher> make_curl_fetcher(std::string user_agent);

}  // namespace nimbalo::updater
