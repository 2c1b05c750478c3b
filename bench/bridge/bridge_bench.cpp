// Requests per second and latency of GET /api/state with many concurrent loopback clients, and
// the process's threads and descriptors before and after (connection threads must not leak).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/loopback_bridge.hpp"

namespace {

using namespace nimbalo;
using Clock = std::chrono::steady_clock;

int count_entries(const char* dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// One request on a new connection; true on a 200 reply.
bool get_state(std::uint16_t port, const std::string& request) {
    int fd = bench::connect_loopback(port);
    if (fd < 0) return false;
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[8192];
    ssize_t got;
    while (ok && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return ok && reply.starts_with("HTTP/1.1 200 OK\r\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
    const int per_client = argc > 2 ? std::atoi(argv[2]) : 200;

    bench::LoopbackBridge bridge({});
    // A realistic snapshot: ten monitored tools.
    for (int i = 0; i < 10; ++i)
        bridge.state->data.ai_statuses.push_back(Json{{"id", "tool-" + std::to_string(i)},
                                                      {"name", "Tool " + std::to_string(i)},
                                                      {"state", "idle"},
                                                      {"detail", "空闲"},
                                                      {"installed", true},
                                                      {"updated_at", 1700000000000ull}});
    const std::uint16_t port = bridge.port;
    const std::string& token = bench::kToken;

    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    get_state(port, request);  // warm up
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int threads_before = count_entries("/proc/self/task");
    int fds_before = count_entries("/proc/self/fd");

    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int c = 0; c < clients; ++c)
        workers.emplace_back([&, c] {
            auto& mine = latencies[static_cast<std::size_t>(c)];
            mine.reserve(static_cast<std::size_t>(per_client));
            for (int i = 0; i < per_client; ++i) {
                auto t0 = Clock::now();
                if (!get_state(port, request)) ++failures;
                mine.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    for (auto& w : workers) w.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all[static_cast<std::size_t>(p * (all.size() - 1))]; };

    // Connection threads end after their reply; give the last ones a moment.
    int threads_after = 0, fds_after = 0;
    for (int i = 0; i < 50; ++i) {
        threads_after = count_entries("/proc/self/task");
        fds_after = count_entries("/proc/self/fd");
        if (threads_after <= threads_before && fds_after <= fds_before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    std::printf("bridge GET /api/state: %d clients x %d requests, one connection each\n", clients,
                per_client);
    std::printf("  requests/s      %.0f\n", static_cast<double>(all.size()) / seconds);
    std::printf("  latency p50     %.0f us\n", pct(0.50));
    std::printf("  latency p99     %.0f us\n", pct(0.99));
    std::printf("  latency max     %.0f us\n", all.back());
    std::printf("  failures        %d\n", failures.load());
    std::printf("  threads before  %d  after %d\n", threads_before, threads_after);
    std::printf("  fds before      %d  after %d\n", fds_before, fds_after);
    bool leak = threads_after > threads_before || fds_after > fds_before;
    if (leak) std::printf("  LEAK: threads or descriptors did not return to the baseline\n");
    std::fflush(stdout);
    std::_Exit(failures.load() == 0 && !leak ? 0 : 1);
}
