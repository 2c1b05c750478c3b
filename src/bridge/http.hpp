#pragma once
// The bridge's HTTP on the wire: the request head, parsed once all of it has arrived, and
// whole responses formatted in memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbalo::bridge {

// The largest request body the bridge reads; a longer one closes the connection unanswered.
inline constexpr std::uint64_t kMaxRequestBody = 262144;
// The request line, the header lines and the empty line that ends them, together.
inline constexpr std::size_t kHeaderBudget = 16384;

struct BridgeRequest {
    std::string method;
    std::string request_target;
    std::optional<std::string> host, origin, authorization;
    std::uint64_t content_length = 0;
    std::string body;
};

// Where the head in `bytes` ends (just past the empty line that closes it), or npos while it
// has not all arrived. An empty line of a bare LF ends it too; parsing then refuses it.
// `from`: how far earlier calls searched the same growing bytes.
std::size_t find_head_end(std::string_view bytes, std::size_t from = 0);

// The request head (without its body), or none when it is malformed in any way: the
// connection is then closed without a reply.
std::optional<BridgeRequest> parse_request_head(std::string_view head);

// One whole response: the status line, the fixed headers and the body.
std::string http_response(std::string_view status, std::string_view type, std::string_view body);

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kPlainType = "text/plain; charset=utf-8";

// The replies to a refused request (403) and to one that finds the server full (503).
const std::string& forbidden_response();
std::string_view busy_response();

}  // namespace nimbalo::bridge
