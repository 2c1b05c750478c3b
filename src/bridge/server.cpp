#include "bridge/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "bridge/tools.hpp"
#include "common/text.hpp"

namespace nimbalo::bridge {
namespace {

constexpr std::size_t kHeaderBudget = 16384;
constexpr std::uint64_t kMaxBody = 262144;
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

class SocketReader {
  public:
    // Each read waits at most `read_timeout`, and nothing is read after `deadline`: a client
    // trickling bytes cannot hold the connection past it.
    SocketReader(int socket, std::chrono::milliseconds read_timeout, SteadyTime deadline)
        : socket_(socket), read_timeout_(read_timeout), deadline_(deadline) {}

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
        if (n > kMaxBody) return std::nullopt;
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
    auto summary = build_quota_summary();
    if (summary)
        reply_json(socket, "200 OK", *summary);
    else
        reply_json(socket, "500 Internal Server Error",
                   Json{{"error", "quota store unavailable"}, {"ok", false}});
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

void serve_event_stream(const ServerContext& context, int socket) {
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

void serve(const ServerContext& context, int socket, const std::function<void()>& request_read) {
    auto deadline = std::chrono::steady_clock::now() + context.options.request_deadline;
    // A client that stops reading must not hold this thread in a write forever.
    set_timeout(socket, SO_SNDTIMEO, context.options.send_timeout);

    SocketReader reader(socket, context.options.read_timeout, deadline);
    auto request = read_request(reader);
    if (!request) return;
    request_read();

    auto credentials = context.state->credentials();
    if (!credentials) return reply_forbidden(socket);
    std::string expected_host = "127.0.0.1:" + std::to_string(context.state->port.load());
    if (request->host != expected_host ||
        (request->origin && *request->origin != "http://" + expected_host))
        return reply_forbidden(socket);

    std::string_view target = request->request_target;
    auto question = target.find('?');
    std::string_view path = target.substr(0, question);
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const std::string& method = request->method;
    bool api = path == "/api/mcp" || path == "/api/state" || path == "/api/quotas";

    if (path == "/events") {
        bool key_ok =
            query.starts_with("key=") && secret_equals(query.substr(4), credentials->obs_key);
        if (method != "GET" || !key_ok) return reply_forbidden(socket);
    } else if (api) {
        std::string_view auth;
        if (request->authorization) auth = *request->authorization;
        bool token_ok =
            auth.starts_with("Bearer ") && secret_equals(auth.substr(7), credentials->token);
        if (!token_ok) return reply_forbidden(socket);
    } else if (method != "GET") {
        return reply_forbidden(socket);
    }

    if (method == "POST" && path == "/api/mcp") return serve_tool_call(context, socket, *request);
    if (method == "GET" && path == "/api/state")
        return reply_json(socket, "200 OK", read_bridge_snapshot(*context.state));
    if (method == "GET" && path == "/api/quotas") return serve_quotas(socket);
    if (method == "GET" && path == "/events") return serve_event_stream(context, socket);
    if (method == "GET") return serve_asset(context, socket, path);
    reply_not_found(socket);
}

// Serves one request; the socket stays open.
void serve_connection(const ServerContext& context, int socket,
                      const std::function<void()>& request_read) {
    try {
        serve(context, socket, request_read);
    } catch (...) {
        // A fault in one request ends that connection only.
    }
}

// The connections being served, shared by the accept loop and the connection threads. One that
// is still reading its request is pending. When every slot is taken, the oldest pending
// connection that has had its grace time is shut down to make room, so clients that trickle
// their requests cannot keep a prompt one out; without such a connection the newcomer is refused.
class ConnectionTable {
  public:
    explicit ConnectionTable(const ServerOptions& options)
        : cap_(static_cast<std::size_t>(std::max(options.max_connections, 1))),
          grace_(options.pending_grace) {}

    std::optional<std::uint64_t> admit(int socket) {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (live_ >= cap_) {
            Entry* oldest = nullptr;
            for (auto& [id, e] : entries_)
                if (e.pending && !e.evicted && now - e.since >= grace_ &&
                    (!oldest || e.since < oldest->since))
                    oldest = &e;
            if (!oldest) return std::nullopt;
            // Its thread sees the end of input at once, then leaves the table and closes the
            // socket; the descriptor stays ours until then, so this never reaches another file.
            ::shutdown(oldest->socket, SHUT_RDWR);
            oldest->evicted = true;
            --live_;
        }
        std::uint64_t id = next_++;
        entries_.emplace(id, Entry{socket, now});
        ++live_;
        return id;
    }

    void request_read(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(id); it != entries_.end()) it->second.pending = false;
    }

    // Called before the socket is closed.
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        if (!it->second.evicted) --live_;
        entries_.erase(it);
    }

  private:
    struct Entry {
        int socket;
        SteadyTime since;
        bool pending = true;
        bool evicted = false;
    };
    std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::size_t live_ = 0;  // entries not evicted
    std::uint64_t next_ = 0;
    const std::size_t cap_;
    const std::chrono::milliseconds grace_;
};

struct ConnectionJob {
    std::shared_ptr<const ServerContext> context;
    int socket;
    std::shared_ptr<ConnectionTable> table;
    std::uint64_t id;
};

void* connection_thread(void* raw) {
    std::unique_ptr<ConnectionJob> job(static_cast<ConnectionJob*>(raw));
    ConnectionTable& table = *job->table;
    std::uint64_t id = job->id;
    serve_connection(*job->context, job->socket, [&table, id] { table.request_read(id); });
    table.remove(id);
    ::close(job->socket);
    return nullptr;
}

bool start_connection_thread(std::shared_ptr<const ServerContext> context, int socket,
                             std::shared_ptr<ConnectionTable> table, std::uint64_t id) {
    auto job = std::make_unique<ConnectionJob>(
        ConnectionJob{std::move(context), socket, std::move(table), id});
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

void handle_bridge_connection(const ServerContext& context, int socket) {
    serve_connection(context, socket, [] {});
    ::close(socket);
}

void bridge_accept_loop(int listener, std::shared_ptr<const ServerContext> context) {
    auto table = std::make_shared<ConnectionTable>(context->options);
    // One descriptor held back: when the process runs out, it is given up to accept and shed the
    // waiting connection, so the backlog keeps moving and requests behind it get through.
    int reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    while (true) {
        int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if ((errno == EMFILE || errno == ENFILE) && reserve >= 0) {
                ::close(reserve);
                int shed = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (shed >= 0) ::close(shed);
                reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            // Out of descriptors or memory: accepting again at once would only spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        auto id = table->admit(socket);
        if (!id) {
            // Refused at once, without a thread: the client learns it now, not at a timeout.
            static constexpr std::string_view kBusy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::send(socket, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(socket);
            continue;
        }
        // A thread that cannot start costs this one connection, never the process.
        if (!start_connection_thread(context, socket, table, *id)) {
            table->remove(*id);
            ::close(socket);
        }
    }
}

}  // namespace nimbalo::bridge
