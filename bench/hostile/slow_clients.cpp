// Slow clients against a polling one: many local sockets trickle one byte of a request every
// 2 s, others hold overlay event streams open, others send a whole token-less head announcing a
// large body and then one body byte every 2 s (half with the right Host, half without); every
// one reconnects as soon as it is closed. Meanwhile one client asks for /api/state every 100 ms
// with the bearer token, as the overlay or an agent would. Prints the share of the polls that got
// their answer and the answered polls' latency (median, p99, max).
//
//   slow_clients [seconds (30)] [trickling sockets (2000)] [idle streams (0)] [slow bodies (0)]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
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
using bench::kToken;

// The attack: a trickling socket sends the next byte of a request that never ends every 2 s; a
// stream sends its whole request and then only reads; a slow body sends its whole head and then
// one byte of the body every 2 s. A socket the server closes (or refuses) is replaced at once.
class SlowClients {
  public:
    SlowClients(std::uint16_t port, int tricklers, int streams, int bodies) : port_(port) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        const std::string wrong_host = "Host: localhost:" + std::to_string(port) + "\r\n";
        const std::string stream =
            "GET /events?key=" + bench::kObsKey + " HTTP/1.1\r\n" + host + "\r\n";
        auto body_head = [](const std::string& h) {
            return "POST /api/mcp HTTP/1.1\r\n" + h + "Content-Length: 200000\r\n\r\n";
        };
        auto add = [&](std::string prefix, std::string trickle) {
            slots_.emplace_back().prefix = std::move(prefix);
            slots_.back().trickle = std::move(trickle);
        };
        for (int i = 0; i < tricklers; ++i) add({}, kHead);
        for (int i = 0; i < streams; ++i) add(stream, {});
        for (int i = 0; i < bodies; ++i)
            add(body_head(i % 2 ? host : wrong_host), std::string(1024, '{'));
    }

    void run(const std::atomic<bool>& stop) {
        auto now = Clock::now();
        for (std::size_t i = 0; i < slots_.size(); ++i) open(i, now);
        std::vector<epoll_event> events(256);
        while (!stop) {
            int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 20);
            now = Clock::now();
            for (int k = 0; k < n; ++k) {
                auto i = static_cast<std::size_t>(events[k].data.u64);
                char sink[4096];
                ssize_t got = ::recv(slots_[i].fd, sink, sizeof sink, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR) ||
                    (events[k].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
                    reopen(i, now);
            }
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                Slot& s = slots_[i];
                if (s.fd < 0) {
                    open(i, now);
                    continue;
                }
                if (now < s.next_byte) continue;
                if (!s.opened) {
                    s.opened = ::send(s.fd, s.prefix.data(), s.prefix.size(),
                                      MSG_NOSIGNAL | MSG_DONTWAIT) ==
                               static_cast<ssize_t>(s.prefix.size());
                } else if (!s.trickle.empty()) {
                    char c = s.trickle[s.sent % s.trickle.size()];
                    if (::send(s.fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++s.sent;
                }
                s.next_byte = now + std::chrono::seconds(s.opened ? 2 : 0);
            }
        }
        for (auto& s : slots_)
            if (s.fd >= 0) ::close(s.fd);
    }

    long reconnects() const { return reconnects_; }

  private:
    static constexpr char kHead[] =
        "GET /api/state HTTP/1.1\r\nX-Padding: aaaaaaaaaaaaaaaaaaaaaaaa";

    struct Slot {
        std::string prefix;   // sent whole once connected (may be empty)
        std::string trickle;  // then one byte of it every 2 s, over and over
        int fd = -1;
        bool opened = false;
        std::size_t sent = 0;
        Clock::time_point next_byte;
    };

    void open(std::size_t i, Clock::time_point now) {
        Slot& s = slots_[i];
        s.fd = bench::connect_loopback(port_, true);
        s.opened = s.prefix.empty();
        s.sent = 0;
        s.next_byte = now;  // the first byte at once, then one every 2 s
        if (s.fd < 0) return;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev);
    }

    void reopen(std::size_t i, Clock::time_point now) {
        ::close(slots_[i].fd);
        slots_[i].fd = -1;
        ++reconnects_;
        open(i, now);
    }

    std::uint16_t port_;
    std::vector<Slot> slots_;
    int epoll_ = -1;
    long reconnects_ = 0;
};

enum class Outcome { Answered, Busy, Reset, TimedOut };

// One GET /api/state with the token; waits at most 5 s for the whole reply.
Outcome poll_state(std::uint16_t port) {
    int fd = bench::connect_loopback(port, false);
    if (fd < 0) return Outcome::Reset;
    std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: Bearer " + kToken + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return Outcome::Reset;
    }
    std::string reply;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    Outcome outcome = Outcome::TimedOut;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[8192];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            outcome = Outcome::Reset;
            break;
        }
        if (got == 0) {
            outcome = reply.starts_with("HTTP/1.1 200 ")   ? Outcome::Answered
                      : reply.starts_with("HTTP/1.1 503 ") ? Outcome::Busy
                                                           : Outcome::Reset;
            break;
        }
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int slow = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int streams = argc > 3 ? std::atoi(argv[3]) : 0;
    const int bodies = argc > 4 ? std::atoi(argv[4]) : 0;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    // The server exactly as the application starts it.
    bench::LoopbackBridge server{bridge::ServerOptions{}};
    const std::uint16_t port = server.port;

    std::atomic<bool> stop{false};
    SlowClients attack(port, slow, streams, bodies);
    std::thread attacker([&] { attack.run(stop); });
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the slow sockets settle in first

    int polls = 0, answered = 0, busy = 0, reset = 0, timed_out = 0;
    std::vector<double> latencies;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(100);
        auto start = Clock::now();
        Outcome o = poll_state(port);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++polls;
        switch (o) {
            case Outcome::Answered:
                ++answered;
                latencies.push_back(ms);
                break;
            case Outcome::Busy:
                ++busy;
                break;
            case Outcome::Reset:
                ++reset;
                break;
            case Outcome::TimedOut:
                ++timed_out;
                break;
        }
        if (next < Clock::now()) next = Clock::now();
    }
    stop = true;
    attacker.join();

    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    const double share = polls ? 100.0 * answered / polls : 0.0;
    std::printf(
        "slow clients for %d s: %d sockets trickling 1 byte / 2 s, %d idle event streams, %d "
        "token-less slow bodies (%ld reconnects)\n",
        seconds, slow, streams, bodies, attack.reconnects());
    std::printf(
        "  polling client: %d polls, %d answered (%.1f%%), %d busy (503), %d reset, %d timed out\n",
        polls, answered, share, busy, reset, timed_out);
    std::printf("  answered latency: median %.1f ms, p99 %.1f ms, max %.1f ms\n", at(0.5), at(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    std::printf("  target: at least 95%% answered, p99 under 1000 ms: %s\n",
                share >= 95.0 && at(0.99) < 1000.0 ? "met" : "NOT met");
    std::fflush(stdout);
    std::_Exit(0);
}
