#include "mcp/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bridge/server.hpp"
#include "bridge/start.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace nimbalo::mcp {
namespace {

struct Endpoint {
    std::uint16_t port;
    std::string token;  // 32 lowercase hex digits
};

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "invalid NIMBALO_PORT" unless the variable is unset, else the port it names.
std::expected<std::optional<std::uint32_t>, std::string> port_from_env() {
    const char* env = std::getenv("NIMBALO_PORT");
    if (!env || !is_valid_utf8(env)) return std::nullopt;
    std::string_view text = trim_unicode(env);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::unexpected(std::string("invalid NIMBALO_PORT"));
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid NIMBALO_PORT"));
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::unexpected(std::string("invalid NIMBALO_PORT"));
    }
    return value;
}

std::optional<Endpoint> read_endpoint(const std::filesystem::path& path) {
    auto text = read_file(path, 65536);
    if (!text) return std::nullopt;
    auto value = parse_json_strict(*text);
    if (!value || !value->is_object()) return std::nullopt;
    auto port = value->find("port");
    auto token = value->find("token");
    if (port == value->end() || token == value->end()) return std::nullopt;
    // Non-negative integers read as unsigned; anything else is the wrong type or range.
    if (!port->is_number_unsigned() || port->get<std::uint64_t>() > 65535 || !token->is_string())
        return std::nullopt;
    auto hex = parse_uuid_hex(token->get<std::string>());
    if (!hex) return std::nullopt;
    return Endpoint{static_cast<std::uint16_t>(port->get<std::uint64_t>()), *hex};
}

// A connected socket to 127.0.0.1:port within the limit, or -1.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;  // left non-blocking: every wait below is a poll against a deadline
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or `deadline` passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno == EAGAIN) {
            if (!wait_ready(fd, POLLOUT, deadline)) return false;
            continue;
        }
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The bridge's largest reply is far smaller; whatever else answers on the port may not hold
// more than this in memory here.
constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

enum class ReadEnd { Closed, Failed, TimedOut, TooLarge };

// Reads until the peer closes, a read fails or the deadline passes.
ReadEnd read_to_end(int fd, std::string& out, Clock::time_point deadline) {
    char buffer[8192];
    while (true) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) {
            if (!wait_ready(fd, POLLIN, deadline))
                return Clock::now() >= deadline ? ReadEnd::TimedOut : ReadEnd::Failed;
            continue;
        }
        if (got < 0) return ReadEnd::Failed;
        if (got == 0) return ReadEnd::Closed;
        if (out.size() + static_cast<std::size_t>(got) > kMaxReplyBytes) return ReadEnd::TooLarge;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// "3 s", or "1500 ms" when not whole seconds.
std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

std::expected<Json, std::string> exchange(const Endpoint& endpoint, int fd, const std::string& body,
                                          const BridgeClientLimits& limits) {
    std::string port = std::to_string(endpoint.port);
    std::string head =
        "POST /api/mcp HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nAuthorization: Bearer " +
        endpoint.token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    auto written_by = Clock::now() + limits.write;
    if (!send_all(fd, head, written_by) || !send_all(fd, body, written_by))
        return std::unexpected("failed writing to Nimbalo bridge on port " + port);
    std::string raw;
    ReadEnd end = read_to_end(fd, raw, Clock::now() + limits.read);
    if (end == ReadEnd::TooLarge)
        return std::unexpected("response from Nimbalo bridge on port " + port + " is too large");
    if (end == ReadEnd::TimedOut)
        return std::unexpected("Nimbalo bridge on port " + port +
                               (raw.empty() ? " did not answer" : " did not finish its answer") +
                               " within " + duration_text(limits.read));
    if (end != ReadEnd::Closed || raw.empty())
        return std::unexpected("empty response from Nimbalo bridge on port " + port);
    std::string reply = replace_invalid_utf8(raw);
    auto parts = split_http_response(reply);
    if (!parts) return std::unexpected(std::string("malformed HTTP response"));
    std::string_view status = parts->first;
    status = status.substr(0, status.find('\n'));
    if (status.ends_with('\r')) status.remove_suffix(1);
    auto parsed = parse_json(trim_unicode(parts->second));
    // The bridge answers 503 without a body when it has no room for another request.
    if (!parsed && status.starts_with("HTTP/1.1 503 "))
        return std::unexpected("Nimbalo bridge on port " + port + " is busy (503)");
    if (!parsed) return std::unexpected("invalid JSON response from bridge: " + parsed.error());
    Json value = std::move(*parsed);
    if (status.size() >= 13 && status.starts_with("HTTP/1.1 200 ")) return value;
    if (value.is_object())
        if (auto it = value.find("error"); it != value.end() && it->is_string())
            return std::unexpected(it->get<std::string>());
    return std::unexpected(std::string("bridge tool error"));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_http_response(std::string_view reply) {
    auto end = reply.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(reply.substr(0, end)), std::string(reply.substr(end + 4))};
}

std::optional<std::string> parse_uuid_hex(std::string_view text) {
    std::string_view core;
    if (text.size() == 32) {
        core = text;
    } else if (text.size() == 36) {
        core = text;
    } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        core = text.substr(1, 36);
    } else if (text.size() == 45) {
        std::string prefix(text.substr(0, 9));
        for (char& c : prefix)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (prefix != "urn:uuid:") return std::nullopt;
        core = text.substr(9);
    } else {
        return std::nullopt;
    }
    std::string hex;
    for (std::size_t i = 0; i < core.size(); ++i) {
        char c = core[i];
        if (core.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-') return std::nullopt;
            continue;
        }
        if (!is_hex(c)) return std::nullopt;
        hex.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return hex;
}

std::expected<Json, std::string> call_bridge_tool(std::string_view tool, const Json& args,
                                                  const BridgeClientLimits& limits) {
    auto dir = bridge::bridge_dir();
    if (!dir) return std::unexpected(dir.error());
    auto env_port = port_from_env();
    if (!env_port) return std::unexpected(env_port.error());
    std::vector<std::filesystem::path> candidates;
    if (*env_port) {
        candidates.push_back(*dir / ("mcp-" + std::to_string(**env_port) + ".json"));
    } else {
        candidates.push_back(*dir / "mcp.json");
        for (std::uint16_t p = bridge::kFirstBridgePort; p <= bridge::kFirstBridgePort + 5; ++p)
            candidates.push_back(*dir / ("mcp-" + std::to_string(p) + ".json"));
    }
    std::string body;
    try {
        body = to_compact(Json{{"args", args}, {"tool", std::string(tool)}});
    } catch (const Json::exception& e) {
        return std::unexpected(std::string("invalid tool arguments: ") + e.what());
    }
    if (body.size() > bridge::kMaxRequestBody)
        return std::unexpected("tool call too large: " + std::to_string(body.size()) +
                               " bytes, the Nimbalo bridge takes at most " +
                               std::to_string(bridge::kMaxRequestBody));
    for (const auto& path : candidates) {
        auto endpoint = read_endpoint(path);
        if (!endpoint) continue;
        int fd = connect_loopback(endpoint->port, limits.connect);
        if (fd < 0) continue;
        Socket socket(fd);
        return exchange(*endpoint, socket.get(), body, limits);
    }
    return std::unexpected(std::string("Launch Nimbalo to initialize its local bridge"));
}

}  // namespace nimbalo::mcp
