// Resident memory of a bridge server across a flood of connections that each send most of a
// request head and never finish it: before the flood, at its peak, and some seconds after the
// server has closed every one of them (what the flood took must not stay resident).
//
//   head_flood [connections (3000)] [head bytes (16300)] [seconds after (6)]
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/loopback_bridge.hpp"
#include "../support/proc_status.hpp"

namespace {

using namespace nimbalo;
using Clock = std::chrono::steady_clock;

bool state_answered(std::uint16_t port) {
    int fd = bench::connect_loopback(port);
    if (fd < 0) return false;
    std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Bearer " + bench::kToken + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[16];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_WAITALL);
    ::close(fd);
    return got >= 12 && std::string(buffer, 12) == "HTTP/1.1 200";
}

}  // namespace

int main(int argc, char** argv) {
    const int connections = argc > 1 ? std::atoi(argv[1]) : 3000;
    const std::size_t head_bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16300;
    const int seconds_after = argc > 3 ? std::atoi(argv[3]) : 6;
    // The flood's client ends and the server's ends live in this one process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    bench::LoopbackBridge bridge({});
    const std::uint16_t port = bridge.port;
    state_answered(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = bench::status_kib("VmRSS:");

    // A head that is never ended: the request line, the Host and a long filler header, and no
    // empty line after them.
    std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nX-Fill: ";
    head += std::string(head_bytes > head.size() + 2 ? head_bytes - head.size() - 2 : 0, 'a');
    head += "\r\n";
    std::vector<int> clients;
    for (int i = 0; i < connections; ++i) {
        int fd = bench::connect_loopback(port);
        if (fd < 0) break;
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    long peak = bench::status_kib("VmRSS:");

    // The server closes each one at its read timeout; wait for all of them to be closed.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::size_t closed = 0;
    std::vector<bool> seen(clients.size(), false);
    while (closed < clients.size() && Clock::now() < deadline) {
        peak = std::max(peak, bench::status_kib("VmRSS:"));
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (seen[i]) continue;
            pollfd p{clients[i], POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                char sink[256];
                if (::recv(clients[i], sink, sizeof sink, MSG_DONTWAIT) <= 0) {
                    seen[i] = true;
                    ++closed;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int fd : clients) ::close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(seconds_after));
    const long after = bench::status_kib("VmRSS:");
    const bool answered = state_answered(port);

    std::printf("%d unfinished heads of %zu bytes (%zu connected, %zu closed by the server):\n",
                connections, head.size(), clients.size(), closed);
    std::printf("  resident before %.1f MB   peak %.1f MB   %d s after %.1f MB\n", before / 1024.0,
                peak / 1024.0, seconds_after, after / 1024.0);
    std::printf("  /api/state answered afterwards: %s\n", answered ? "yes" : "NO");
    std::fflush(stdout);
    std::_Exit(answered && closed == clients.size() ? 0 : 1);
}
