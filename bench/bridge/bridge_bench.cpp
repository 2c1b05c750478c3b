// Requests per second and latency of GET /api/state with many concurrent loopback clients, one
// connection per request, and the process's threads, descriptors and resident memory before and
// after (nothing may stay behind). Given the port of another server that answers /api/state with
// the same body, the same clients measure it too, in rounds taking turns with the bridge.
//
//   bridge_bench [clients (64)] [requests per client (200)] [other server's port]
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/loopback_bridge.hpp"
#include "../support/proc_status.hpp"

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

// One request on a new connection: the whole reply ("" when the connection failed).
std::string fetch(std::uint16_t port, const std::string& request) {
    int fd = bench::connect_loopback(port);
    if (fd < 0) return {};
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[8192];
    ssize_t got;
    while (ok && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply;
}

// The latencies of every request and the time spent, over one or more rounds.
struct Samples {
    std::vector<double> latencies;  // microseconds
    double seconds = 0;
    int failures = 0;
};

void measure(std::uint16_t port, const std::string& request, int clients, int per_client,
             Samples& into) {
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
                if (!fetch(port, request).starts_with("HTTP/1.1 200 OK\r\n")) ++failures;
                mine.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    for (auto& w : workers) w.join();
    into.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& l : latencies) into.latencies.insert(into.latencies.end(), l.begin(), l.end());
    into.failures += failures.load();
}

struct Figures {
    double per_second = 0, p50 = 0, p99 = 0, max = 0;
    int failures = 0;
};

Figures figures(Samples samples) {
    auto& all = samples.latencies;
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    return {static_cast<double>(all.size()) / samples.seconds, pct(0.50), pct(0.99), all.back(),
            samples.failures};
}

void print(const char* name, const Figures& f) {
    std::printf(
        "  %-6s requests/s %7.0f   p50 %6.0f us   p99 %6.0f us   max %7.0f us   "
        "failures %d\n",
        name, f.per_second, f.p50, f.p99, f.max, f.failures);
}

}  // namespace

int main(int argc, char** argv) {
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
    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + bench::kToken + "\r\n\r\n";

    const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
    const int per_client = argc > 2 ? std::atoi(argv[2]) : 200;
    const int other_port = argc > 3 ? std::atoi(argv[3]) : 0;

    const std::uint16_t other = static_cast<std::uint16_t>(other_port);
    const std::string other_request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(other) + "\r\n\r\n";

    // Rounds taking turns, so that a change in the machine's other load between them weighs on
    // both servers alike.
    constexpr int kRounds = 4;
    const int per_round = per_client / kRounds;

    // Warm up with one round of each: every thread that serves the bridge is started, and the
    // benchmark's own buffers are as large as they get, so that the figures after the run show
    // what the bridge kept.
    Samples ours, theirs;
    measure(port, request, clients, per_round, ours);
    if (other > 0) measure(other, other_request, clients, per_round, theirs);
    for (Samples* samples : {&ours, &theirs}) {
        samples->latencies.assign(static_cast<std::size_t>(clients * per_round * kRounds), 0.0);
        samples->latencies.clear();
        samples->seconds = 0;
        samples->failures = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int threads_before = count_entries("/proc/self/task");
    int fds_before = count_entries("/proc/self/fd");
    long rss_before = bench::status_kib("VmRSS:");

    for (int round = 0; round < kRounds; ++round) {
        measure(port, request, clients, per_round, ours);
        if (other > 0) measure(other, other_request, clients, per_round, theirs);
    }

    // Whatever served the last replies settles; give it a moment.
    int threads_after = 0, fds_after = 0;
    for (int i = 0; i < 50; ++i) {
        threads_after = count_entries("/proc/self/task");
        fds_after = count_entries("/proc/self/fd");
        if (threads_after <= threads_before && fds_after <= fds_before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    long rss_after = bench::status_kib("VmRSS:");

    std::printf("GET /api/state: %d clients x %d requests, one connection each, %d rounds\n",
                clients, per_round * kRounds, kRounds);
    Figures bridge_figures = figures(std::move(ours));
    print("bridge", bridge_figures);
    bool slower = false;
    if (other > 0) {
        Figures other_figures = figures(std::move(theirs));
        print("other", other_figures);
        std::printf("  bridge / other: %.2fx the rate, p99 %.2fx\n",
                    bridge_figures.per_second / other_figures.per_second,
                    bridge_figures.p99 / other_figures.p99);
        slower = bridge_figures.per_second < other_figures.per_second ||
                 bridge_figures.p99 > other_figures.p99;
        if (slower) std::printf("  the bridge is slower than the other server\n");
    }
    std::printf("  bridge threads before %d  after %d\n", threads_before, threads_after);
    std::printf("  bridge fds     before %d  after %d\n", fds_before, fds_after);
    std::printf("  resident       before %ld KiB  after %ld KiB\n", rss_before, rss_after);
    bool leak = threads_after > threads_before || fds_after > fds_before;
    if (leak) std::printf("  LEAK: threads or descriptors did not return to the baseline\n");
    std::fflush(stdout);
    std::_Exit(bridge_figures.failures == 0 && !leak && !slower ? 0 : 1);
}
