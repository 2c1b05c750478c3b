#include "updater/fetch.hpp"

#include <curl/curl.h>

#include <mutex>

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

class CurlFetcher final : public Fetcher {
  public:
    explicit CurlFetcher(std::string user_agent) : user_agent_(std::move(user_agent)) {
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
        curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        CURLcode code = curl_easy_perform(c);
        if (sink.too_large)
            return std::unexpected(FetchError{
                "response larger than " + std::to_string(request.max_bytes) + " bytes", false});
        if (code != CURLE_OK) {
            std::string text = message[0] != '\0' ? message : curl_easy_strerror(code);
            return std::unexpected(FetchError{std::move(text), code == CURLE_OPERATION_TIMEDOUT});
        }
        FetchResponse response;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
        response.body = std::move(sink.body);
        return response;
    }

  private:
    std::string user_agent_;
};

}  // namespace

std::unique_ptr<Fetcher> make_curl_fetcher(std::string user_agent) {
    return std::make_unique<CurlFetcher>(std::move(user_agent));
}

}  // namespace nimbalo::updater
