#include "updater/fetch.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>

#include "common/fs.hpp"

namespace nimbalo::updater {

namespace {

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, n);
    return n;
}

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A download's body, written to its file and reported chunk by chunk; a status outside 2xx
// stops it at the first chunk.
struct DownloadSink {
    CURL* easy = nullptr;
    const ChunkCallback* on_chunk = nullptr;
    int out = -1;
    std::uint64_t written = 0;
    std::uint64_t limit = 0;
    bool too_large = false;
    long refused_status = 0;
    int write_error = 0;  // errno of a failed write
};

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

std::size_t on_download_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<DownloadSink*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        sink->refused_status = status;
        return 0;
    }
    if (sink->written + n > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    if (!write_all(sink->out, std::string_view(data, n))) {
        sink->write_error = errno != 0 ? errno : EIO;
        return 0;
    }
    sink->written += n;
    curl_off_t length = -1;
    curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    (*sink->on_chunk)(n, total);
    return n;
}

class CurlFetcher final : public Fetcher {
  public:
    explicit CurlFetcher(FetchOptions options) : options_(std::move(options)) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    std::expected<FetchResponse, FetchError> get(const FetchRequest& request) override {
        std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
        if (!easy) return std::unexpected(FetchError{"curl_easy_init failed", false});
        CURL* c = easy.get();
        Sink sink;
        sink.limit = request.max_bytes;
        char message[CURL_ERROR_SIZE] = {};
        auto connect_to = prepare(c, request.url, request.timeout, message);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        CURLcode code = curl_easy_perform(c);
        if (sink.too_large)
            return std::unexpected(FetchError{
                "response larger than " + std::to_string(request.max_bytes) + " bytes", false});
        if (code != CURLE_OK) return std::unexpected(transport_error(code, message));
        FetchResponse response;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(sink.body);
        return response;
    }

    std::expected<std::uint64_t, FetchError> download(const DownloadRequest& request, int out,
                                                      const ChunkCallback& on_chunk) override {
        std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
        if (!easy) return std::unexpected(FetchError{"curl_easy_init failed", false});
        CURL* c = easy.get();
        DownloadSink sink{c, &on_chunk, out, 0, request.max_bytes, false, 0, 0};
        char message[CURL_ERROR_SIZE] = {};
        auto connect_to = prepare(c, request.url, request.timeout, message);
        std::unique_ptr<curl_slist, ListFree> headers(
            curl_slist_append(nullptr, "Accept: application/octet-stream"));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 64L * 1024);
        // A Content-Length above the limit ends the transfer before the body is read.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_download_data);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        CURLcode code = curl_easy_perform(c);
        long status = sink.refused_status;
        if (status == 0 && (code == CURLE_OK || code == CURLE_FILESIZE_EXCEEDED)) {
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            if (is_success(status)) status = 0;
        }
        if (status != 0)
            return std::unexpected(FetchError{
                "Download request failed with status: " + std::to_string(status), false});
        if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
            return std::unexpected(FetchError{
                "download larger than " + std::to_string(request.max_bytes) + " bytes", false});
        if (sink.write_error != 0)
            return std::unexpected(
                FetchError{"cannot write the download: " +
                               errno_text(sink.write_error),
                           false});
        if (code != CURLE_OK) return std::unexpected(transport_error(code, message));
        return sink.written;
    }

  private:
    // The options every request shares; the returned list must outlive the transfer.
    std::unique_ptr<curl_slist, ListFree> prepare(CURL* c, const std::string& url,
                                                  std::chrono::milliseconds timeout,
                                                  char* message) const {
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
        if (!options_.ca_file.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
        curl_slist* list = nullptr;
        for (const std::string& entry : options_.connect_to)
            list = curl_slist_append(list, entry.c_str());
        if (list) curl_easy_setopt(c, CURLOPT_CONNECT_TO, list);
        return std::unique_ptr<curl_slist, ListFree>(list);
    }

    static FetchError transport_error(CURLcode code, const char* message) {
        std::string text = message[0] != '\0' ? message : curl_easy_strerror(code);
        return FetchError{std::move(text), code == CURLE_OPERATION_TIMEDOUT};
    }

    FetchOptions options_;
};

}  // namespace

std::unique_ptr<Fetcher> make_curl_fetcher(FetchOptions options) {
    return std::make_unique<CurlFetcher>(std::move(options));
}

}  // namespace nimbalo::updater
