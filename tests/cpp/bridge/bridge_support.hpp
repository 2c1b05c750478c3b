#pragma once
// Test support for the bridge: a running headless App that records page events, a bridge server
// on a free loopback port, and a raw-socket HTTP client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/server.hpp"
#include "bridge/state.hpp"
#include "shell/app.hpp"
#include "shell/headless/backend.hpp"
#include "support/running_app.hpp"

namespace nimbalo::bridge::testing {

// A running headless App whose recorded page events the tests take.
struct RecordingApp {
    nimbalo::testing::RunningApp running;
    shell::App* app = &running.app();

    RecordingApp() { running.start(); }

    // The events sent since the last call (earlier emits are delivered first).
    std::vector<shell::headless::EventRecord> taken() {
        running.on_main([] {});
        auto events = running.backend().events();
        running.backend().clear_events();
        return events;
    }
};

// Collects the messages broadcast to one event-stream subscriber.
inline std::vector<Json> drain(SubscriberReceiver& receiver) {
    std::vector<Json> out;
    std::string text;
    while (receiver.take(text) == SubscriberReceiver::Take::Message)
        out.push_back(Json::parse(text));
    return out;
}

inline SubscriberReceiver subscribe(BridgeState& state) {
    auto [sender, receiver] = new_subscriber_channel();
    std::lock_guard lock(state.subscribers_mutex);
    state.subscribers.push_back(std::move(sender));
    return std::move(receiver);
}

inline const char kToken[] = "0123456789abcdef0123456789abcdef";
inline const char kObsKey[] = "ABCDEF0123456789abcdef0123456789";

// A bridge server on a free loopback port with known credentials.
struct RunningBridge {
    RecordingApp recorder;
    std::shared_ptr<BridgeState> state = std::make_shared<BridgeState>();
    std::uint16_t port = 0;

    explicit RunningBridge(ServerOptions options = {}, bool with_credentials = true) {
        int fd = listen_loopback(0);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        state->port = port;
        if (with_credentials) state->install_credentials({kObsKey, kToken});
        if (!options.assets)
            options.assets = [](std::string_view name) -> std::optional<std::string> {
                if (name == "app.js") return std::string("export {};");
                return std::string("<html>overlay</html>");  // the resolver's fallback
            };
        auto context = std::make_shared<const ServerContext>(
            ServerContext{state, recorder.app, std::move(options)});
        std::thread([fd, context] { bridge_accept_loop(fd, context); }).detach();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

inline int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes (or `limit` passes, generous by default: a loaded machine); the
// bytes received.
inline std::string read_until_closed(
    int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[8192];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Sends raw request bytes and returns the whole reply ("" when closed without one).
inline std::string raw_request(std::uint16_t port, std::string_view bytes) {
    int fd = connect_to(port);
    if (fd < 0) return "<connect failed>";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply = read_until_closed(fd);
    ::close(fd);
    return reply;
}

inline std::string status_line(const std::string& reply) {
    return reply.substr(0, reply.find("\r\n"));
}
inline std::string body_of(const std::string& reply) {
    auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace nimbalo::bridge::testing
