#include "bridge/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bridge/access.hpp"
#include "bridge/routes.hpp"
#include "common/memory.hpp"
#include "shell/pool.hpp"

namespace nimbalo::bridge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 8192;
// Connections taken from the backlog per wake-up, so that a flood of them cannot starve the
// requests already read.
constexpr int kAcceptBatch = 64;
// A refused connection is shut for writing and drained this long before it is closed: closing
// it while its body still arrives would reset it, and the client could lose the reply.
constexpr auto kLinger = std::chrono::seconds(1);
// The first second of a body is not held to the floor rate.
constexpr auto kBodyGrace = std::chrono::seconds(1);
// What a refused connection or an event stream may still send before it is closed.
constexpr std::size_t kDropLimit = 65536;
// An event stream takes queued messages while less than this waits to be written.
constexpr std::size_t kStreamBatch = 65536;
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// Once at least this many connections waited at once and most of them have gone, the memory
// their requests took is given back to the system.
constexpr std::size_t kFloodPending = 256;

// The requests being served. Up to the cap every one is; past it, a further `reserve` only
// when they carry the bearer token.
class ServingSlots {
  public:
    explicit ServingSlots(const ServerOptions& options)
        : cap_(static_cast<std::size_t>(std::max(options.max_connections, 1))),
          reserve_(static_cast<std::size_t>(std::max(options.reserved_connections, 0))) {}

    bool take(bool token) {
        std::lock_guard lock(mutex_);
        if (taken_ >= cap_ + (token ? reserve_ : 0)) return false;
        ++taken_;
        return true;
    }

    void give_back() {
        std::lock_guard lock(mutex_);
        --taken_;
    }

  private:
    std::mutex mutex_;
    std::size_t taken_ = 0;
    const std::size_t cap_;
    const std::size_t reserve_;
};

enum class Phase {
    Head,     // its request head is arriving
    Body,     // its head was let through; its body is arriving
    Refused,  // answered and shut for writing; what it still sends is read and dropped
    Reply,    // holds a serving slot: a reply that did not go out in one write
    Stream,   // holds a stream slot: an open event stream
};

bool is_pending(Phase phase) {
    return phase == Phase::Head || phase == Phase::Body || phase == Phase::Refused;
}

struct Connection {
    Phase phase = Phase::Head;
    std::uint64_t id = 0;  // never reused, unlike descriptor numbers
    SteadyTime accepted;   // when it came in
    SteadyTime since;      // when its phase began
    SteadyTime heard;      // the last byte read from it, or on a reply or stream written to it
    std::string bytes;     // the request so far, or what waits to be written
    std::size_t done = 0;  // of `bytes`: searched for the end of the head, or written
    std::size_t head_size = 0;
    std::size_t dropped = 0;  // bytes read and dropped after a refusal or on a stream
    BridgeRequest request;
    Access access = Access::Open;
    std::optional<SubscriberReceiver> receiver;  // an event stream's channel
};

// A reply served elsewhere whose rest the loop writes.
struct Handback {
    int socket;
    std::uint64_t id;
    std::string bytes;
    std::size_t done;
};

// Writes what the socket takes now: the bytes written, or none when the connection failed.
std::optional<std::size_t> send_now(int socket, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent =
            ::send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (sent <= 0) return std::nullopt;
        done += static_cast<std::size_t>(sent);
    }
    return done;
}

// Never more than half the descriptors the process may open wait as pending connections: the
// rest of the program keeps what it needs.
std::size_t pending_cap(const ServerOptions& options) {
    rlimit files{};
    std::size_t budget = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        budget = static_cast<std::size_t>(files.rlim_cur);
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.max_pending, 1)), 1,
                                   std::max<std::size_t>(budget / 2, 1));
}

class ConnectionLoop {
  public:
    ConnectionLoop(int listener, std::shared_ptr<const ServerContext> context)
        : context_(std::move(context)),
          options_(context_->options),
          listener_(listener),
          slots_(options_),
          pending_cap_(pending_cap(options_)),
          stream_cap_(static_cast<std::size_t>(std::max(options_.max_streams, 0))),
          workers_(static_cast<std::size_t>(std::max(options_.workers, 1)),
                   std::chrono::minutes(1)) {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
        for (int fd : {listener_, wake_}) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        }
        // One descriptor held back: when the process runs out, it is given up to accept and
        // shed the waiting connection, so the backlog keeps moving.
        reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    [[noreturn]] void run() {
        epoll_event events[256];
        while (true) {
            // Arriving requests are held to their time limits within a tenth of a second;
            // replies and streams alone (their send limit, the keepalive) within a second.
            int timeout = connections_.empty() ? -1 : pending_ > 0 ? 100 : 1000;
            int n = ::epoll_wait(epoll_, events, 256, timeout);
            bool accepting = false;
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == listener_)
                    accepting = true;
                else if (fd == wake_)
                    take_handbacks();
                else
                    on_event(fd);
            }
            // Newcomers last: what the connections already held have sent is read before a
            // flood of newcomers can push them out.
            if (accepting) accept_some();
            auto now = Clock::now();
            if (now - swept_ >= kSweepEvery) sweep(now);
        }
    }

  private:
    // --- accepting ----------------------------------------------------------------------------

    void accept_some() {
        for (int i = 0; i < kAcceptBatch; ++i) {
            int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket >= 0) {
                add(socket);
                continue;
            }
            if (errno == EINTR) continue;
            if ((errno == EMFILE || errno == ENFILE) && reserve_ >= 0) {
                ::close(reserve_);
                int shed = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (shed >= 0) ::close(shed);
                reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                return;
            }
            // Out of descriptors or memory: accepting again at once would only spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;  // EAGAIN: the backlog is empty
        }
    }

    void add(int socket) {
        if (pending_ >= pending_cap_) evict_longest_silent();
        auto now = Clock::now();
        Connection connection;
        const std::uint64_t id = connection.id = next_id_++;
        connection.accepted = connection.since = connection.heard = now;
        auto it = connections_.emplace(socket, std::move(connection)).first;
        ++pending_;
        peak_pending_ = std::max(peak_pending_, pending_);
        // The request has often arrived with the connection, and is then answered before the
        // socket is ever watched.
        read_request(socket, it->second);
        it = connections_.find(socket);
        if (it != connections_.end() && it->second.id == id && !watch(socket, it->second.phase))
            drop(socket);
    }

    // Tells epoll what to report for a socket: its reading, and its writing while the loop has
    // something to write to it.
    bool watch(int socket, Phase phase) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        if (phase == Phase::Reply || phase == Phase::Stream) event.events |= EPOLLOUT;
        event.data.fd = socket;
        if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, socket, &event) == 0) return true;
        return errno == ENOENT && ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event) == 0;
    }

    // Makes room for a newcomer: the pending connection that has gone longest without sending
    // a byte is closed, whatever its age.
    void evict_longest_silent() {
        auto slowest = connections_.end();
        for (auto it = connections_.begin(); it != connections_.end(); ++it)
            if (is_pending(it->second.phase) &&
                (slowest == connections_.end() || it->second.heard < slowest->second.heard))
                slowest = it;
        if (slowest != connections_.end()) drop(slowest->first);
    }

    // --- reading requests ---------------------------------------------------------------------

    void on_event(int socket) {
        auto it = connections_.find(socket);
        // A connection served elsewhere (a worker, the quota refresh): the loop hears of it
        // again only when it is given back.
        if (it == connections_.end()) return;
        Connection& c = it->second;
        switch (c.phase) {
            case Phase::Head:
            case Phase::Body:
                return read_request(socket, c);
            case Phase::Refused:
                if (!drain(socket, c)) drop(socket);
                return;
            case Phase::Reply:
                return flush(socket, c);
            case Phase::Stream:
                // The client only ever goes away; anything it sends is dropped.
                if (!drain(socket, c)) return drop(socket);
                return flush(socket, c);
        }
    }

    // Reads and drops what has arrived; false once the client has closed, the socket failed or
    // more than a little has come after the request (such a client is not heard any further).
    static bool drain(int socket, Connection& c) {
        char sink[kReadChunk];
        while (c.dropped <= kDropLimit) {
            ssize_t got = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
            if (got > 0) {
                c.dropped += static_cast<std::size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return false;
    }

    void read_request(int socket, Connection& c) {
        char buffer[kReadChunk];
        while (true) {
            ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got <= 0) return drop(socket);
            c.heard = Clock::now();
            c.bytes.append(buffer, static_cast<std::size_t>(got));
            if (!advance(socket, c)) return;
        }
    }

    // Takes the request as far as its bytes go; false once it is no longer being read (served,
    // refused or closed).
    bool advance(int socket, Connection& c) {
        if (c.phase == Phase::Head) {
            std::size_t end = find_head_end(c.bytes, c.done);
            if (end == std::string::npos) {
                c.done = c.bytes.size();
                if (c.bytes.size() <= kHeaderBudget) return true;
                drop(socket);
                return false;
            }
            auto request = parse_request_head(std::string_view(c.bytes).substr(0, end));
            if (!request) {
                drop(socket);
                return false;
            }
            c.access = decide_access(*request, *context_->state);
            if (c.access == Access::Refused) {
                refuse(socket, c, forbidden_response());
                return false;
            }
            c.request = std::move(*request);
            c.head_size = end;
            c.phase = Phase::Body;
            c.since = c.heard;
        }
        if (c.bytes.size() - c.head_size < c.request.content_length) return true;
        c.request.body = c.bytes.substr(c.head_size, c.request.content_length);
        std::string().swap(c.bytes);
        dispatch(socket, c);
        return false;
    }

    void refuse(int socket, Connection& c, std::string_view reply) {
        (void)send_now(socket, reply);
        ::shutdown(socket, SHUT_WR);
        c.phase = Phase::Refused;
        c.since = Clock::now();
        std::string().swap(c.bytes);
        if (!drain(socket, c)) drop(socket);
    }

    // --- serving ------------------------------------------------------------------------------

    void dispatch(int socket, Connection& c) {
        if (c.access == Access::Stream) {
            if (streams_ >= stream_cap_) return refuse(socket, c, busy_response());
            return start_stream(socket, c);
        }
        if (!slots_.take(c.access == Access::Token)) return refuse(socket, c, busy_response());
        if (!runs_on_worker(c.request)) return serve_here(socket, c);
        auto job = [this, socket, id = c.id, request = std::move(c.request)] {
            serve(socket, id, request);
        };
        leave(socket);
        workers_.submit(std::move(job));
    }

    // The connection is served elsewhere from now on; it keeps its serving slot.
    void leave(int socket) {
        connections_.erase(socket);
        --pending_;
    }

    // On the loop: the routes that cost next to nothing.
    void serve_here(int socket, Connection& c) {
        Reply reply;
        try {
            reply = route_request(*context_, c.request);
        } catch (...) {
            return close_served(socket);
        }
        if (auto* call = std::get_if<QuotaCall>(&reply)) {
            const std::uint64_t id = c.id;
            leave(socket);
            return await_summary(socket, id, *call);
        }
        auto& bytes = std::get<std::string>(reply);
        auto done = send_now(socket, bytes);
        if (!done || *done == bytes.size()) return close_served(socket);
        --pending_;
        c.phase = Phase::Reply;
        c.bytes = std::move(bytes);
        c.done = *done;
        if (!watch(socket, c.phase)) drop(socket);
    }

    // A request served on the loop that ends here: its slot is given back.
    void close_served(int socket) {
        connections_.erase(socket);
        --pending_;
        ::close(socket);
        slots_.give_back();
    }

    void start_stream(int socket, Connection& c) {
        std::optional<EventStream> stream;
        try {
            stream.emplace(open_event_stream(
                *context_->state, [this, socket, id = c.id] { stream_ready(socket, id); }));
        } catch (...) {
            return drop(socket);
        }
        --pending_;
        ++streams_;
        c.phase = Phase::Stream;
        c.since = c.heard = Clock::now();
        c.bytes = std::move(stream->first);
        c.done = 0;
        c.receiver.emplace(std::move(stream->receiver));
        if (!watch(socket, c.phase)) return drop(socket);
        flush(socket, c);
    }

    // The shared quota refresh answers the request when it ends, on its own thread.
    void await_summary(int socket, std::uint64_t id, QuotaCall call) {
        quota_summaries().request([this, socket, id, call](const SummaryResult& summary) {
            std::string bytes;
            try {
                bytes = quota_reply(call, summary);
            } catch (...) {
                return finish(socket, id, {});
            }
            finish(socket, id, std::move(bytes));
        });
    }

    // On a worker: runs the route.
    void serve(int socket, std::uint64_t id, const BridgeRequest& request) {
        Reply reply;
        try {
            reply = route_request(*context_, request);
        } catch (...) {
            // A fault in one request ends that connection only.
        }
        if (auto* call = std::get_if<QuotaCall>(&reply)) return await_summary(socket, id, *call);
        finish(socket, id, std::move(std::get<std::string>(reply)));
    }

    // Off the loop: writes what the socket takes at once and gives the rest to the loop; an
    // empty reply closes the connection unanswered.
    void finish(int socket, std::uint64_t id, std::string bytes) {
        if (!bytes.empty()) {
            auto done = send_now(socket, bytes);
            if (done && *done < bytes.size())
                return hand_back({socket, id, std::move(bytes), *done});
        }
        ::close(socket);
        slots_.give_back();
    }

    void hand_back(Handback back) {
        std::lock_guard lock(inbox_mutex_);
        bool wake = handbacks_.empty() && ready_.empty();
        handbacks_.push_back(std::move(back));
        if (wake) signal();
    }

    // Called by a stream's channel, on the broadcasting thread.
    void stream_ready(int socket, std::uint64_t id) {
        std::lock_guard lock(inbox_mutex_);
        bool wake = handbacks_.empty() && ready_.empty();
        ready_.emplace_back(socket, id);
        if (wake) signal();
    }

    void signal() {
        std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }

    void take_handbacks() {
        std::uint64_t count;
        (void)::read(wake_, &count, sizeof count);
        std::vector<Handback> backs;
        std::vector<std::pair<int, std::uint64_t>> ready;
        {
            std::lock_guard lock(inbox_mutex_);
            backs.swap(handbacks_);
            ready.swap(ready_);
        }
        auto now = Clock::now();
        for (Handback& back : backs) {
            Connection c;
            c.phase = Phase::Reply;
            c.id = back.id;
            c.accepted = c.since = c.heard = now;
            c.bytes = std::move(back.bytes);
            c.done = back.done;
            connections_.emplace(back.socket, std::move(c));
            if (!watch(back.socket, Phase::Reply)) {
                drop(back.socket);
                continue;
            }
            // Whatever happened while it was served elsewhere is learnt now.
            on_event(back.socket);
        }
        // A stream that ended meanwhile is gone; its number may belong to a newer connection.
        for (auto [socket, id] : ready) {
            auto it = connections_.find(socket);
            if (it != connections_.end() && it->second.id == id &&
                it->second.phase == Phase::Stream)
                flush(socket, it->second);
        }
    }

    // Writes what waits; a stream then takes what its channel has queued. Closes a reply once
    // written, and a stream once its channel is closed and everything is written.
    void flush(int socket, Connection& c) {
        while (true) {
            if (c.done == c.bytes.size()) {
                c.bytes.clear();
                c.done = 0;
                if (c.phase == Phase::Reply || !take_messages(c)) return drop(socket);
                if (c.bytes.empty()) return;
            }
            auto done = send_now(socket, std::string_view(c.bytes).substr(c.done));
            if (!done) return drop(socket);
            if (*done == 0) return;  // the socket is full: its EPOLLOUT comes later
            c.done += *done;
            c.heard = Clock::now();
        }
    }

    // False once the channel is closed and nothing more is queued.
    static bool take_messages(Connection& c) {
        std::string message;
        while (c.bytes.size() < kStreamBatch) {
            switch (c.receiver->take(message)) {
                case SubscriberReceiver::Take::Message:
                    c.bytes += event_frame(message);
                    break;
                case SubscriberReceiver::Take::Empty:
                    return true;
                case SubscriberReceiver::Take::Disconnected:
                    return !c.bytes.empty();
            }
        }
        return true;
    }

    // Closes a connection the loop holds, giving back what it took.
    void drop(int socket) {
        auto it = connections_.find(socket);
        if (it == connections_.end()) return;
        if (is_pending(it->second.phase))
            --pending_;
        else if (it->second.phase == Phase::Stream)
            --streams_;
        else
            slots_.give_back();
        connections_.erase(it);
        ::close(socket);
    }

    // --- limits in time -----------------------------------------------------------------------

    bool body_too_slow(const Connection& c, SteadyTime now) const {
        auto counted = std::chrono::duration<double>(now - c.since - kBodyGrace).count();
        if (counted <= 0) return false;
        auto arrived = static_cast<double>(c.bytes.size() - c.head_size);
        return arrived < counted * static_cast<double>(options_.min_body_rate);
    }

    void sweep(SteadyTime now) {
        swept_ = now;
        std::vector<int> expired, idle_streams;
        for (auto& [socket, c] : connections_) {
            bool stuck = c.done < c.bytes.size() && now - c.heard > options_.send_timeout;
            switch (c.phase) {
                case Phase::Head:
                case Phase::Body:
                    if (now - c.heard > options_.read_timeout ||
                        now - c.accepted > options_.request_deadline ||
                        (c.phase == Phase::Body && body_too_slow(c, now)))
                        expired.push_back(socket);
                    break;
                case Phase::Refused:
                    if (now - c.since > kLinger) expired.push_back(socket);
                    break;
                case Phase::Reply:
                    if (stuck) expired.push_back(socket);
                    break;
                case Phase::Stream:
                    if (stuck)
                        expired.push_back(socket);
                    else if (c.bytes.empty() && now - c.heard >= options_.keepalive)
                        idle_streams.push_back(socket);
                    break;
            }
        }
        for (int socket : expired) drop(socket);
        for (int socket : idle_streams) {
            Connection& c = connections_.at(socket);
            c.bytes.assign(kKeepaliveFrame);
            flush(socket, c);
        }
        give_back_after_flood();
    }

    // A flood of unfinished requests leaves their buffers in the allocator's free lists; once
    // it has passed they go back to the system.
    void give_back_after_flood() {
        if (peak_pending_ < kFloodPending || pending_ > peak_pending_ / 4) return;
        if (connections_.empty()) {
            // The table's buckets, sized for the flood, go too.
            std::unordered_map<int, Connection>().swap(connections_);
        }
        release_free_memory();
        peak_pending_ = pending_;
    }

    std::shared_ptr<const ServerContext> context_;
    const ServerOptions& options_;
    int listener_;
    int epoll_ = -1;
    int wake_ = -1;
    int reserve_ = -1;
    ServingSlots slots_;
    const std::size_t pending_cap_;
    const std::size_t stream_cap_;
    std::unordered_map<int, Connection> connections_;
    std::size_t pending_ = 0;
    std::size_t peak_pending_ = 0;
    std::size_t streams_ = 0;
    std::uint64_t next_id_ = 1;
    SteadyTime swept_{};

    std::mutex inbox_mutex_;
    std::vector<Handback> handbacks_;
    std::vector<std::pair<int, std::uint64_t>> ready_;

    shell::ThreadPool workers_;  // last: its jobs use everything above
};

}  // namespace

int listen_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system caps the queue at its own limit (net.core.somaxconn).
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context) {
    ConnectionLoop(listener, std::move(context)).run();
}

}  // namespace nimbalo::bridge
