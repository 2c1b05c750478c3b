#include "bridge/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sodium.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "bridge/tools.hpp"
#include "common/memory.hpp"
#include "common/text.hpp"

namespace nimbalo::bridge {
namespace {

constexpr std::size_t kHeaderBudget = 16384;
constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kConnectionStack = 2 * 1024 * 1024;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kPlainType = "text/plain; charset=utf-8";
constexpr std::string_view kForbiddenBody = R"({"error":"forbidden"})";
constexpr std::string_view kNotFoundBody = "Not Found";
constexpr std::string_view kBadJsonBody = R"({"ok":false,"error":"invalid JSON body"})";
constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
    "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";

bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void write_http_response(int socket, std::string_view status, std::string_view type,
                         std::string_view body) {
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(status).append("\r\nContent-Type: ").append(type);
    head.append("\r\nContent-Length: ").append(std::to_string(body.size()));
    head.append(
        "\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\nCache-Control: "
        "no-cache\r\nConnection: close\r\n\r\n");
    send_all(socket, head);
    send_all(socket, body);
}

void reply_forbidden(int socket) {
    write_http_response(socket, "403 Forbidden", "application/json", kForbiddenBody);
}
void reply_not_found(int socket) {
    write_http_response(socket, "404 Not Found", kPlainType, kNotFoundBody);
}
void reply_json(int socket, std::string_view status, const Json& value) {
    write_http_response(socket, status, kJsonType, to_compact(value));
}

// Equal length and equal bytes, in time that does not depend on where they differ.
bool secret_equals(std::string_view given, std::string_view secret) {
    return given.size() == secret.size() &&
           sodium_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

bool is_space_code_point(std::string_view code_point) {
    return trim_unicode(code_point).empty();
}

std::size_t code_point_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    return 4;
}

// Splits valid UTF-8 at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t len =
            std::min(code_point_length(static_cast<unsigned char>(line[i])), line.size() - i);
        bool space = is_space_code_point(line.substr(i, len));
        if (space && start != std::string_view::npos) {
            words.push_back(line.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(line.substr(start));
    return words;
}

std::string_view trim_end(std::string_view text) {
    std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) return trimmed;
    return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The connections being served by a thread of their own: those whose request head has arrived.
// Up to the cap every one is served; past it, a further `reserve` are served only when their
// request carries the bearer token or the overlay key; beyond those a newcomer is refused.
class ConnectionTable {
  public:
    explicit ConnectionTable(const ServerOptions& options)
        : cap_(static_cast<std::size_t>(std::max(options.max_connections, 1))),
          reserve_(static_cast<std::size_t>(std::max(options.reserved_connections, 0))) {}

    std::optional<std::uint64_t> admit() {
        std::lock_guard lock(mutex_);
        if (entries_.size() >= cap_ + reserve_) return std::nullopt;
        std::uint64_t id = next_++;
        entries_.emplace(id, entries_.size() >= cap_);
        return id;
    }

    // Its request was read. False when it must give its slot up: it was let in on a reserved
    // slot and the request is not one of ours.
    bool request_read(std::uint64_t id, bool authorized) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        return it == entries_.end() || authorized || !it->second;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        entries_.erase(id);
    }

  private:
    std::mutex mutex_;
    std::map<std::uint64_t, bool> entries_;  // id -> let in on a reserved slot
    std::uint64_t next_ = 0;
    const std::size_t cap_;
    const std::size_t reserve_;
};

// Watches the sockets of open event streams for their clients' going away: an idle stream writes
// only every keep-alive period, and without this its slot would stay taken until such a write
// failed. One thread polls them all.
class StreamWatch {
  public:
    StreamWatch() {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ >= 0) std::thread([this] { loop(); }).detach();
    }

    // `gone` runs once, on the watch's thread, when the client of `socket` has closed its side.
    std::uint64_t add(int socket, std::function<void()> gone) {
        std::lock_guard lock(mutex_);
        std::uint64_t id = next_++;
        entries_.emplace(id, Watched{socket, std::move(gone)});
        wake();
        return id;
    }

    // Called before the socket is closed.
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (entries_.erase(id)) wake();
    }

  private:
    struct Watched {
        int socket;
        std::function<void()> gone;
    };

    void wake() {
        if (wake_ < 0) return;
        std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }

    [[noreturn]] void loop() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        while (true) {
            fds.assign(1, pollfd{wake_, POLLIN, 0});
            ids.assign(1, 0);
            {
                std::lock_guard lock(mutex_);
                for (const auto& [id, w] : entries_) {
                    fds.push_back(pollfd{w.socket, POLLRDHUP, 0});
                    ids.push_back(id);
                }
            }
            if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
            if (fds[0].revents) {
                std::uint64_t count;
                (void)::read(wake_, &count, sizeof count);
            }
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = 1; i < fds.size(); ++i) {
                    if (!fds[i].revents) continue;
                    // A stream that ended meanwhile is gone from the table; its descriptor
                    // number may already belong to another socket.
                    auto it = entries_.find(ids[i]);
                    if (it == entries_.end()) continue;
                    calls.push_back(std::move(it->second.gone));
                    entries_.erase(it);
                }
            }
            for (auto& call : calls) call();
        }
    }

    std::mutex mutex_;
    std::map<std::uint64_t, Watched> entries_;
    std::uint64_t next_ = 0;
    int wake_ = -1;
};

// What one connection holds of the accept loop's bookkeeping.
struct Slot {
    ConnectionTable* table = nullptr;
    StreamWatch* streams = nullptr;
    std::uint64_t id = 0;

    bool request_read(bool authorized) const { return table->request_read(id, authorized); }
};

class SocketReader {
  public:
    // Each read waits at most `read_timeout`, and nothing is read after `deadline`: a client
    // trickling bytes cannot hold the connection past it. `received` are bytes of the
    // connection already read, served before the socket is read again.
    SocketReader(int socket, std::chrono::milliseconds read_timeout, SteadyTime deadline,
                 std::string received = {})
        : socket_(socket),
          read_timeout_(read_timeout),
          deadline_(deadline),
          received_(std::move(received)) {}

    // One line including its LF, counted against `budget`. False on end of input, a read
    // failure or an exhausted budget.
    bool read_line(std::size_t& budget, std::string& line) {
        line.clear();
        while (true) {
            if (pos_ == end_ && !fill()) return false;
            if (budget == 0) return false;
            char c = buffer_[pos_++];
            --budget;
            line.push_back(c);
            if (c == '\n') return true;
        }
    }

    bool read_exact(std::size_t count, std::string& out) {
        out.clear();
        out.reserve(count);
        while (out.size() < count) {
            if (pos_ == end_ && !fill()) return false;
            std::size_t take = std::min(count - out.size(), end_ - pos_);
            out.append(buffer_ + pos_, take);
            pos_ += take;
        }
        return true;
    }

  private:
    bool fill() {
        if (received_pos_ < received_.size()) {
            end_ = std::min(sizeof buffer_, received_.size() - received_pos_);
            std::memcpy(buffer_, received_.data() + received_pos_, end_);
            received_pos_ += end_;
            pos_ = 0;
            return true;
        }
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{socket_, POLLIN, 0};
            int waited = ::poll(&ready, 1, static_cast<int>(std::min(left, read_timeout_).count()));
            if (waited < 0 && errno == EINTR) continue;
            if (waited <= 0) return false;
            ssize_t got = ::recv(socket_, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) return false;
            pos_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
    }

    int socket_;
    std::chrono::milliseconds read_timeout_;
    SteadyTime deadline_;
    std::string received_;
    std::size_t received_pos_ = 0;
    char buffer_[kReadBuffer];
    std::size_t pos_ = 0, end_ = 0;
};

struct BridgeRequest {
    std::string method;
    std::string request_target;
    std::optional<std::string> host, origin, authorization;
    std::uint64_t content_length = 0;
    std::string body;
};

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > kMaxRequestBody) return std::nullopt;
    }
    return n;
}

// The request, or none when it is malformed in any way (the caller closes without a reply).
std::optional<BridgeRequest> read_request(SocketReader& reader) {
    std::size_t budget = kHeaderBudget;
    std::string line;
    if (!reader.read_line(budget, line) || !is_valid_utf8(line)) return std::nullopt;
    auto words = split_words(line);
    if (words.size() < 2) return std::nullopt;
    BridgeRequest request;
    request.method = words[0];
    request.request_target = words[1];

    bool have_length = false;
    while (true) {
        if (!reader.read_line(budget, line) || !is_valid_utf8(line)) return std::nullopt;
        if (line == "\r\n") break;
        std::string_view text = trim_end(line);
        auto colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        std::string name(text.substr(0, colon));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        std::string value(trim_unicode(text.substr(colon + 1)));
        auto store_once = [&](std::optional<std::string>& field) {
            if (field) return false;
            field = std::move(value);
            return true;
        };
        if (name == "host") {
            if (!store_once(request.host)) return std::nullopt;
        } else if (name == "origin") {
            if (!store_once(request.origin)) return std::nullopt;
        } else if (name == "authorization") {
            if (!store_once(request.authorization)) return std::nullopt;
        } else if (name == "content-length") {
            auto length = parse_content_length(value);
            if (have_length || !length) return std::nullopt;
            have_length = true;
            request.content_length = *length;
        } else if (name == "transfer-encoding") {
            return std::nullopt;
        }
    }
    if (!reader.read_exact(request.content_length, request.body)) return std::nullopt;
    return request;
}

void serve_tool_call(const ServerContext& context, int socket, const BridgeRequest& request) {
    auto parsed = parse_json(request.body);
    if (!parsed) {
        write_http_response(socket, "400 Bad Request", kJsonType, kBadJsonBody);
        return;
    }
    const Json& body = *parsed;
    std::string tool;
    static const Json kNoArgs = Json::object();
    const Json* args = &kNoArgs;
    if (body.is_object()) {
        if (auto it = body.find("tool"); it != body.end() && it->is_string())
            tool = it->get<std::string>();
        if (auto it = body.find("args"); it != body.end()) args = &*it;
    }
    auto result = dispatch_bridge_tool(*context.state, *context.app, tool, *args);
    if (result)
        reply_json(socket, "200 OK", *result);
    else
        reply_json(socket, "400 Bad Request", Json{{"error", result.error()}, {"ok", false}});
}

void serve_quotas(int socket) {
    {
        auto summary = build_quota_summary();
        if (summary)
            reply_json(socket, "200 OK", *summary);
        else
            reply_json(socket, "500 Internal Server Error",
                       Json{{"error", "quota store unavailable"}, {"ok", false}});
    }
    // A large board leaves nothing resident once answered.
    release_free_memory();
}

void serve_asset(const ServerContext& context, int socket, std::string_view path) {
    std::string_view name = path;
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (path == "/obs" || path == "/obs/" || path == "/") name = "index.html";
    if (name.empty() || name.find("..") != std::string_view::npos ||
        name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos) {
        reply_not_found(socket);
        return;
    }
    auto bytes = context.options.assets ? context.options.assets(name) : std::nullopt;
    if (!bytes) {
        reply_not_found(socket);
        return;
    }
    write_http_response(socket, "200 OK", asset_content_type(name), *bytes);
}

void serve_event_stream(const ServerContext& context, int socket, const Slot& slot) {
    BridgeState& state = *context.state;
    std::optional<SubscriberReceiver> receiver;
    Json snapshot;
    {
        std::lock_guard data_lock(state.data_mutex);
        std::lock_guard subscribers_lock(state.subscribers_mutex);
        auto [sender, receiving] = new_subscriber_channel();
        snapshot = bridge_snapshot(state.data);
        state.subscribers.push_back(std::move(sender));
        receiver.emplace(std::move(receiving));
    }
    struct Watching {
        StreamWatch* streams;
        std::uint64_t id;
        ~Watching() { streams->remove(id); }
    } watching{slot.streams, slot.streams->add(socket, receiver->closer())};
    if (!send_all(socket, kStreamHead)) return;
    std::string first = "data: " + to_compact(Json{{"payload", snapshot}, {"type", "snapshot"}});
    first += "\n\n";
    if (!send_all(socket, first)) return;
    std::string message;
    while (true) {
        auto deadline = std::chrono::steady_clock::now() + context.options.keepalive;
        switch (receiver->wait(deadline, message)) {
            case SubscriberReceiver::Wait::Message:
                message.insert(0, "data: ");
                message.append("\n\n");
                if (!send_all(socket, message)) return;
                break;
            case SubscriberReceiver::Wait::Timeout:
                if (!send_all(socket, ": keepalive\n\n")) return;
                break;
            case SubscriberReceiver::Wait::Disconnected:
                return;
        }
    }
}

bool set_timeout(int socket, int option, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

void reply_busy(int socket) {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(socket, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// `received`: the bytes of the request read so far, `accepted`: when the connection came in.
void serve(const ServerContext& context, int socket, const Slot& slot, std::string received,
           SteadyTime accepted) {
    auto deadline = accepted + context.options.request_deadline;
    // A client that stops reading must not hold this thread in a write forever.
    set_timeout(socket, SO_SNDTIMEO, context.options.send_timeout);

    SocketReader reader(socket, context.options.read_timeout, deadline, std::move(received));
    auto request = read_request(reader);
    if (!request) return;

    auto credentials = context.state->credentials();
    std::string expected_host = "127.0.0.1:" + std::to_string(context.state->port.load());
    bool guarded = credentials && request->host == expected_host &&
                   (!request->origin || *request->origin == "http://" + expected_host);

    std::string_view target = request->request_target;
    auto question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const std::string& method = request->method;
    bool api = path == "/api/mcp" || path == "/api/state" || path == "/api/quotas";
    bool key_ok = guarded && query.starts_with("key=") &&
                  secret_equals(query.substr(4), credentials->obs_key);
    std::string_view auth;
    if (request->authorization) auth = *request->authorization;
    bool token_ok =
        guarded && auth.starts_with("Bearer ") && secret_equals(auth.substr(7), credentials->token);

    if (!slot.request_read((path == "/events" && key_ok) || (api && token_ok)))
        return reply_busy(socket);
    if (!guarded) return reply_forbidden(socket);
    if (path == "/events") {
        if (method != "GET" || !key_ok) return reply_forbidden(socket);
    } else if (api) {
        if (!token_ok) return reply_forbidden(socket);
    } else if (method != "GET") {
        return reply_forbidden(socket);
    }

    if (method == "POST" && path == "/api/mcp") return serve_tool_call(context, socket, *request);
    if (method == "GET" && path == "/api/state")
        return reply_json(socket, "200 OK", read_bridge_snapshot(*context.state));
    if (method == "GET" && path == "/api/quotas") return serve_quotas(socket);
    if (method == "GET" && path == "/events") return serve_event_stream(context, socket, slot);
    if (method == "GET") return serve_asset(context, socket, path);
    reply_not_found(socket);
}

// Serves one request; the socket stays open.
void serve_connection(const ServerContext& context, int socket, const Slot& slot,
                      std::string received, SteadyTime accepted) {
    try {
        serve(context, socket, slot, std::move(received), accepted);
    } catch (...) {
        // A fault in one request ends that connection only.
    }
}

// The accept loop's bookkeeping, kept alive by every connection thread.
struct Connections {
    explicit Connections(const ServerOptions& options) : table(options) {}
    ConnectionTable table;
    StreamWatch streams;
};

struct ConnectionJob {
    std::shared_ptr<const ServerContext> context;
    int socket;
    std::shared_ptr<Connections> connections;
    std::uint64_t id;
    std::string received;
    SteadyTime accepted;
};

void* connection_thread(void* raw) {
    std::unique_ptr<ConnectionJob> job(static_cast<ConnectionJob*>(raw));
    Connections& connections = *job->connections;
    serve_connection(*job->context, job->socket,
                     Slot{&connections.table, &connections.streams, job->id},
                     std::move(job->received), job->accepted);
    connections.table.remove(job->id);
    ::close(job->socket);
    return nullptr;
}

bool start_connection_thread(std::unique_ptr<ConnectionJob> job) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kConnectionStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, connection_thread, job.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    job.release();  // owned by the thread now
    return true;
}

// Connections still sending their request heads. The accept thread reads them itself, so a client
// that trickles its head holds a descriptor and a small buffer, never a thread or a serving slot.
// When `max_pending` are waiting, the one that has gone longest without sending a byte is closed to
// make room for a newcomer, whatever its age; one silent past the read limit, or without a whole
// head at the request deadline, is closed too.
class HeadCollector {
  public:
    enum class Read { More, Complete, Failed };

    explicit HeadCollector(const ServerOptions& options)
        : read_timeout_(options.read_timeout), deadline_(options.request_deadline) {
        // Never more than half the descriptors the process may open: the rest of the program
        // keeps what it needs.
        rlimit files{};
        std::size_t budget = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            budget = static_cast<std::size_t>(files.rlim_cur);
        cap_ = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(options.max_pending, 1)),
                                       1, std::max<std::size_t>(budget / 2, 1));
    }

    bool empty() const { return heads_.empty(); }
    bool contains(int socket) const { return heads_.contains(socket); }

    // Starts collecting the head of `socket`; the descriptor of the connection given up to make
    // room (already forgotten here), or -1.
    int add(int socket) {
        int evicted = -1;
        if (heads_.size() >= cap_) {
            auto slowest = heads_.begin();
            for (auto it = heads_.begin(); it != heads_.end(); ++it)
                if (it->second.heard < slowest->second.heard) slowest = it;
            evicted = slowest->first;
            heads_.erase(slowest);
        }
        auto now = std::chrono::steady_clock::now();
        heads_[socket] = Head{{}, now, now};
        return evicted;
    }

    // Reads what has arrived: whether the head is complete (or can only fail to parse now), still
    // coming, or the connection ended or failed before it.
    Read read(int socket) {
        auto it = heads_.find(socket);
        if (it == heads_.end()) return Read::Failed;
        Head& head = it->second;
        char buffer[kReadBuffer];
        while (true) {
            ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::More;
            if (got <= 0) return Read::Failed;
            head.heard = std::chrono::steady_clock::now();
            std::size_t from = head.bytes.size() < 2 ? 0 : head.bytes.size() - 2;
            head.bytes.append(buffer, static_cast<std::size_t>(got));
            // The head ends with an empty line: CR LF as it must, or a bare LF that the parser
            // refuses; past the budget the parser refuses it too.
            std::string_view rest = std::string_view(head.bytes).substr(from);
            if (rest.find("\n\r\n") != std::string_view::npos ||
                rest.find("\n\n") != std::string_view::npos || head.bytes.size() > kHeaderBudget)
                return Read::Complete;
        }
    }

    // The bytes read and the time the connection came in; the socket is forgotten here.
    std::pair<std::string, SteadyTime> take(int socket) {
        auto it = heads_.find(socket);
        if (it == heads_.end()) return {};
        std::pair<std::string, SteadyTime> out{std::move(it->second.bytes), it->second.accepted};
        heads_.erase(it);
        return out;
    }

    // The connections past their limits, forgotten here (looked for at most every 100 ms).
    std::vector<int> expired() {
        std::vector<int> out;
        auto now = std::chrono::steady_clock::now();
        if (now - swept_ < std::chrono::milliseconds(100)) return out;
        swept_ = now;
        for (auto it = heads_.begin(); it != heads_.end();) {
            if (now - it->second.heard > read_timeout_ || now - it->second.accepted > deadline_) {
                out.push_back(it->first);
                it = heads_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

  private:
    struct Head {
        std::string bytes;
        SteadyTime accepted, heard;
    };
    std::unordered_map<int, Head> heads_;
    std::size_t cap_ = 1;
    std::chrono::milliseconds read_timeout_, deadline_;
    SteadyTime swept_{};
};

}  // namespace

std::string_view asset_content_type(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js") || name.ends_with(".mjs"))
        return "application/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".webp")) return "image/webp";
    if (name.ends_with(".json")) return "application/json; charset=utf-8";
    return "application/octet-stream";
}

void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context) {
    const ServerOptions& options = context->options;
    auto connections = std::make_shared<Connections>(options);
    HeadCollector heads(options);
    int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = listener;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &listening);
    // One descriptor held back: when the process runs out, it is given up to accept and shed the
    // waiting connection, so the backlog keeps moving and requests behind it get through.
    int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    // A complete head goes to a thread of its own; without a slot it is refused at once.
    auto hand_over = [&](int socket, std::string received, SteadyTime accepted) {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
        auto id = connections->table.admit();
        if (!id) {
            reply_busy(socket);
            ::close(socket);
            return;
        }
        auto job = std::make_unique<ConnectionJob>(
            ConnectionJob{context, socket, connections, *id, std::move(received), accepted});
        // A thread that cannot start costs this one connection, never the process.
        if (!start_connection_thread(std::move(job))) {
            connections->table.remove(*id);
            ::close(socket);
        }
    };
    auto accept_all = [&] {
        while (true) {
            int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (socket >= 0) {
                epoll_event reading{};
                reading.events = EPOLLIN | EPOLLRDHUP;
                reading.data.fd = socket;
                if (::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &reading) != 0) {
                    ::close(socket);
                    continue;
                }
                if (int evicted = heads.add(socket); evicted >= 0) {
                    ::epoll_ctl(epoll, EPOLL_CTL_DEL, evicted, nullptr);
                    ::close(evicted);
                }
                continue;
            }
            if (errno == EINTR) continue;
            if ((errno == EMFILE || errno == ENFILE) && reserve >= 0) {
                ::close(reserve);
                int shed = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (shed >= 0) ::close(shed);
                reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                return;
            }
            // Out of descriptors or memory: accepting again at once would only spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;  // EAGAIN: the backlog is empty
        }
    };

    epoll_event events[256];
    while (true) {
        int n = ::epoll_wait(epoll, events, 256, heads.empty() ? -1 : 100);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                accept_all();
                continue;
            }
            // An event for a connection given up earlier in this batch: its number is not ours
            // any more (or already belongs to a newer connection, read when its own event comes).
            if (!heads.contains(fd)) continue;
            switch (heads.read(fd)) {
                case HeadCollector::Read::More:
                    break;
                case HeadCollector::Read::Complete: {
                    auto [received, accepted] = heads.take(fd);
                    hand_over(fd, std::move(received), accepted);
                    break;
                }
                case HeadCollector::Read::Failed:
                    heads.take(fd);
                    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    break;
            }
        }
        for (int fd : heads.expired()) {
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
            ::close(fd);
        }
    }
}

}  // namespace nimbalo::bridge
