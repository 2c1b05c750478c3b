#pragma once
// HTTPS GET of release files: small ones (manifests) into memory, archives into a file. Only
// https is spoken, also after redirects; the proxy comes from the environment (http_proxy,
// https_proxy, no_proxy).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

inline constexpr std::uint64_t kMaxDownloadBytes = 512ull * 1024 * 1024;

struct DownloadRequest {
    std::string url;
    std::chrono::milliseconds timeout{90000};
    // A response announcing more is refused before its body is read; one sending more is cut.
    std::uint64_t max_bytes = kMaxDownloadBytes;
};

// Told of every chunk: its size and the response's Content-Length (none when the header is
// missing or unreadable).
using ChunkCallback = std::function<void(std::size_t bytes, std::optional<std::uint64_t> length)>;

class Fetcher {
  public:
    virtual ~Fetcher() = default;
    // Any HTTP status is an answer; only a transport failure is an error.
    virtual std::expected<FetchResponse, FetchError> get(const FetchRequest& request) = 0;
    // Writes the body of a 2xx answer to `out` (an empty file open for writing) as it arrives
    // and answers its size; any other status fails with "Download request failed with status: {}".
    virtual std::expected<std::uint64_t, FetchError> download(const DownloadRequest& request,
                                                              int out,
                                                              const ChunkCallback& on_chunk) = 0;
};

struct FetchOptions {
    std::string user_agent;
    // Test runs only: the CA bundle that replaces the system's, and "host:port:addr:port" entries
    // that send a host's connections to a loopback server.
    std::string ca_file;
    std::vector<std::string> connect_to;
};

// The libcurl implementation.
std::unique_ptr<Fetcher> make_curl_fetcher(FetchOptions options);

}  // namespace nimbalo::updater
