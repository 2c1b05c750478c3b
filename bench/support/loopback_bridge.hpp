#pragma once
// The bridge server of the benchmarks: a headless App, a BridgeState with known
// credentials and the accept loop on a free loopback port, in the benchmark's own process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <string>
#include <thread>

#include "bridge/server.hpp"
#include "bridge/state.hpp"
#include "shell/headless/backend.hpp"

namespace nimbalo::bench {

inline const std::string kToken = "0123456789abcdef0123456789abcdef";
inline const std::string kObsKey = "ABCDEF0123456789abcdef0123456789";

// A client socket connected (or, non-blocking, connecting) to the loopback port; -1 on failure.
inline int connect_loopback(std::uint16_t port, bool nonblocking = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        !(nonblocking && errno == EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct LoopbackBridge {
    shell::App app{std::make_unique<shell::headless::HeadlessBackend>()};
    std::shared_ptr<bridge::BridgeState> state = std::make_shared<bridge::BridgeState>();
    std::uint16_t port = 0;

    explicit LoopbackBridge(bridge::ServerOptions options) {
        state->install_credentials({kObsKey, kToken});
        int listener = bridge::listen_loopback(0);
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        state->port = port;
        auto context = std::make_shared<const bridge::ServerContext>(
            bridge::ServerContext{state, &app, std::move(options)});
        std::thread([listener, context] { bridge::bridge_accept_loop(listener, context); }).detach();
    }
};

}  // namespace nimbalo::bench
