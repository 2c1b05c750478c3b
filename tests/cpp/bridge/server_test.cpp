#include "bridge/server.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include "ai_quota/quota_fixture.hpp"
#include "bridge/bridge_support.hpp"

namespace nimbalo::bridge {
namespace {

using namespace testing;

constexpr const char* kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 21\r\n"
    "Referrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n{\"error\":\"forbidden\"}";

std::string get(const RunningBridge& b, const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: " + b.host() + "\r\n" + extra + "\r\n";
}

std::string auth() {
    return std::string("Authorization: Bearer ") + kToken + "\r\n";
}

std::string post_mcp(const RunningBridge& b, const std::string& body) {
    return "POST /api/mcp HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth() +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A GET of /api/state padded with one filler header to exactly `total` header bytes.
std::string padded_request(const RunningBridge& b, std::size_t total) {
    std::string head = "GET /api/state HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth();
    std::string filler_start = "X-Fill: ";
    std::size_t used = head.size() + filler_start.size() + 2 /*CRLF*/ + 2 /*final CRLF*/;
    return head + filler_start + std::string(total - used, 'a') + "\r\n\r\n";
}

TEST(BridgeServer, RequestFramingTable) {
    RunningBridge b;
    struct Case {
        std::string what;
        std::string request;
        std::string status;  // "" = closed without a reply
    };
    std::string state_head = "GET /api/state HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth();
    auto with_length = [&](const std::string& value, std::size_t body) {
        return "POST /api/mcp HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth() +
               "Content-Length: " + value + "\r\n\r\n" + std::string(body, ' ');
    };
    const std::vector<Case> cases = {
        {"16384 header bytes", padded_request(b, 16384), "HTTP/1.1 200 OK"},
        {"16385 header bytes", padded_request(b, 16385), ""},
        {"content-length 262144", with_length("262144", 262144), "HTTP/1.1 400 Bad Request"},
        {"content-length 262145", with_length("262145", 262145), ""},
        {"content-length +5", with_length("+5", 5), "HTTP/1.1 400 Bad Request"},
        {"content-length -5", with_length("-5", 5), ""},
        {"content-length +", with_length("+", 0), ""},
        {"content-length -", with_length("-", 0), ""},
        {"content-length empty", with_length("", 0), ""},
        {"content-length 5x", with_length("5x", 5), ""},
        {"content-length overflow", with_length("99999999999999999999999", 0), ""},
        {"two content-lengths",
         "POST /api/mcp HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth() +
             "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
         ""},
        {"short body", with_length("10", 3), ""},
        {"two hosts", state_head + "Host: " + b.host() + "\r\n\r\n", ""},
        {"two origins",
         state_head + "Origin: http://" + b.host() + "\r\nOrigin: http://" + b.host() + "\r\n\r\n",
         ""},
        {"two authorizations", state_head + auth() + "\r\n", ""},
        {"transfer-encoding", state_head + "Transfer-Encoding: identity\r\n\r\n", ""},
        {"header without colon", state_head + "NoColon\r\n\r\n", ""},
        {"bare LF ends headers", state_head + "\n", ""},
        {"LF-only header lines",
         "GET /api/state HTTP/1.1\nHost: " + b.host() + "\n" + "Authorization: Bearer " + kToken +
             "\n\r\n",
         "HTTP/1.1 200 OK"},
        {"one-word request line", "GET\r\nHost: " + b.host() + "\r\n\r\n", ""},
        {"invalid UTF-8 header", state_head + "X-Bad: \xff\r\n\r\n", ""},
        {"mixed-case header names",
         "GET /api/state HTTP/1.1\r\nhOsT: " + b.host() + "\r\nAUTHORIZATION: Bearer " + kToken +
             "\r\n\r\n",
         "HTTP/1.1 200 OK"},
        {"request line split at Unicode space",
         "GET\u3000/api/state HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth() + "\r\n",
         "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reply = raw_request(b.port, c.request);
        if (c.status.empty())
            EXPECT_EQ(reply, "");
        else
            EXPECT_EQ(status_line(reply), c.status);
    }
}

// A home folder whose quota store cannot be read: the quota route's failure reply.
struct BrokenQuotaHome {
    ai_quota::testing::QuotaHome quota;
    nimbalo::testing::ScopedEnv home{"HOME", quota.home().c_str()};
    BrokenQuotaHome() { quota.write_store("{not json"); }
};

TEST(BridgeServer, GuardAndAuthorisationTable) {
    BrokenQuotaHome broken;
    RunningBridge b;
    struct Case {
        std::string what;
        std::string request;
        std::string status;
    };
    std::string key = kObsKey;
    std::string h = b.host();
    const std::vector<Case> cases = {
        {"no host", "GET /obs HTTP/1.1\r\n\r\n", "403"},
        {"localhost host",
         "GET /obs HTTP/1.1\r\nHost: localhost:" + std::to_string(b.port) + "\r\n\r\n", "403"},
        {"host without port", "GET /obs HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "403"},
        {"origin null", get(b, "/obs", "Origin: null\r\n"), "403"},
        {"origin other site", get(b, "/obs", "Origin: http://evil.example\r\n"), "403"},
        {"origin own", get(b, "/obs", "Origin: http://" + h + "\r\n"), "200"},
        {"no origin", get(b, "/obs"), "200"},
        {"events extra parameter", get(b, "/events?key=" + key + "&x=1"), "403"},
        {"events wrong key", get(b, "/events?key=" + std::string(32, '0')), "403"},
        {"events key in other case", get(b, "/events?key=abcdef0123456789abcdef0123456789"), "403"},
        {"events POST", "POST /events?key=" + key + " HTTP/1.1\r\nHost: " + h + "\r\n\r\n", "403"},
        {"lower-case bearer",
         get(b, "/api/state", std::string("Authorization: bearer ") + kToken + "\r\n"), "403"},
        {"token prefix", get(b, "/api/state", "Authorization: Bearer 0123\r\n"), "403"},
        {"token with extra", get(b, "/api/state", auth().insert(auth().size() - 2, "0")), "403"},
        {"no token", get(b, "/api/quotas"), "403"},
        {"POST /api/state", "POST /api/state HTTP/1.1\r\nHost: " + h + "\r\n" + auth() + "\r\n",
         "404"},
        {"PUT /api/mcp", "PUT /api/mcp HTTP/1.1\r\nHost: " + h + "\r\n" + auth() + "\r\n", "404"},
        {"GET /api/mcp is an asset", get(b, "/api/mcp", auth()), "200"},
        {"POST /obs", "POST /obs HTTP/1.1\r\nHost: " + h + "\r\n\r\n", "403"},
        {"quota store unreadable", get(b, "/api/quotas", auth()), "500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reply = raw_request(b.port, c.request);
        EXPECT_EQ(status_line(reply).substr(9, 3), c.status) << reply;
        if (c.status == "403") {
            EXPECT_EQ(reply, kForbidden);
        }
    }
}

TEST(BridgeServer, BeforeCredentialsEverythingIsForbidden) {
    RunningBridge b({}, /*with_credentials=*/false);
    EXPECT_EQ(raw_request(b.port, get(b, "/obs")), kForbidden);
}

TEST(BridgeServer, RoutesAndBodies) {
    BrokenQuotaHome broken;
    RunningBridge b;
    struct Case {
        std::string what;
        std::string request;
        std::string status;
        std::string type;
        std::string body;
    };
    const std::string json = "application/json; charset=utf-8";
    const std::vector<Case> cases = {
        {"/", get(b, "/"), "200 OK", "text/html; charset=utf-8", "<html>overlay</html>"},
        {"/obs/", get(b, "/obs/"), "200 OK", "text/html; charset=utf-8", "<html>overlay</html>"},
        {"/app.js", get(b, "/app.js"), "200 OK", "application/javascript; charset=utf-8",
         "export {};"},
        {"//", get(b, "//"), "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        {"dot-dot", get(b, "/a/../b"), "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        {"colon", get(b, "/a:b"), "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        {"backslash", get(b, "/a\\b"), "404 Not Found", "text/plain; charset=utf-8", "Not Found"},
        {"array body", post_mcp(b, "[1,2]"), "400 Bad Request", json,
         R"({"error":"unknown tool: ","ok":false})"},
        {"lone brace", post_mcp(b, "{"), "400 Bad Request", json,
         R"({"ok":false,"error":"invalid JSON body"})"},
        {"tool call", post_mcp(b, R"({"tool":"switch_skin","args":{"skin":"usagi"}})"), "200 OK",
         json, R"({"ok":true,"skin":"usagi"})"},
        {"tool error", post_mcp(b, R"({"tool":"switch_skin","args":{"skin":"Usagi"}})"),
         "400 Bad Request", json, R"({"error":"unknown skin: Usagi","ok":false})"},
        {"quotas", get(b, "/api/quotas", auth()), "500 Internal Server Error", json,
         R"({"error":"quota store unavailable","ok":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reply = raw_request(b.port, c.request);
        std::string expected = "HTTP/1.1 " + c.status + "\r\nContent-Type: " + c.type +
                               "\r\nContent-Length: " + std::to_string(c.body.size()) +
                               "\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n"
                               "Cache-Control: no-cache\r\nConnection: close\r\n\r\n" +
                               c.body;
        EXPECT_EQ(reply, expected);
    }
}

TEST(BridgeServer, QuotaRouteAnswersTheSummary) {
    ai_quota::testing::QuotaHome quota;
    nimbalo::testing::ScopedEnv home{"HOME", quota.home().c_str()};
    RunningBridge b;
    std::string reply = raw_request(b.port, get(b, "/api/quotas", auth()));
    EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    Json summary = Json::parse(body_of(reply));
    EXPECT_EQ(summary["ok"], true);
    EXPECT_EQ(summary["pure_local"], true);
    EXPECT_TRUE(summary["items"].is_array());
}

TEST(BridgeServer, StateRouteNeverCarriesNonFiniteNumbers) {
    RunningBridge b;
    b.state->data.ai_statuses = {Json{{"id", "x"}, {"tps", INFINITY}}};
    std::string body = body_of(raw_request(b.port, get(b, "/api/state", auth())));
    Json parsed = Json::parse(body);
    EXPECT_TRUE(parsed["aiStatuses"][0]["tps"].is_null());
}

// An open event stream: reads frames as they arrive.
struct StreamClient {
    int fd;
    std::string buffer;
    explicit StreamClient(const RunningBridge& b) : fd(connect_to(b.port)) {
        std::string request = get(b, std::string("/events?key=") + kObsKey);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~StreamClient() { ::close(fd); }
    // The next "\n\n"-terminated frame, or "" after `limit` (generous: a loaded machine).
    std::string next(std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto end = buffer.find("\n\n");
            if (end != std::string::npos) {
                std::string frame = buffer.substr(0, end + 2);
                buffer.erase(0, end + 2);
                return frame;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[4096];
            ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return "";
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
};

TEST(BridgeServer, EventStreamStartsWithSnapshotThenCarriesMessagesAndKeepalives) {
    ServerOptions options;
    options.keepalive = std::chrono::milliseconds(200);
    RunningBridge b(std::move(options));
    StreamClient client(b);
    // The head (116 bytes, no blank "\n\n" inside) arrives before the snapshot frame.
    std::string first = client.next();
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
        "Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";
    ASSERT_EQ(head.size(), 116u);
    ASSERT_TRUE(first.starts_with(head)) << first;
    std::string frame0 = first.substr(head.size());
    ASSERT_TRUE(frame0.starts_with("data: ")) << frame0;
    Json snapshot = Json::parse(frame0.substr(6));
    EXPECT_EQ(snapshot["type"], "snapshot");
    EXPECT_EQ(snapshot["payload"]["skin"], "capybara");

    raw_request(b.port, post_mcp(b, R"({"tool":"pet_say","args":{"text":"hi"}})"));
    std::string frame = client.next();
    while (frame == ": keepalive\n\n") frame = client.next();
    ASSERT_TRUE(frame.starts_with("data: ")) << frame;
    EXPECT_EQ(Json::parse(frame.substr(6))["type"], "mcp");
    EXPECT_EQ(client.next(), ": keepalive\n\n");
}

// Hostile bodies from an authorised client: each is refused or answered, the process lives, and
// the next request is served.
TEST(BridgeServer, HostileBodiesAreRefusedAndTheServerKeepsAnswering) {
    RunningBridge b;
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Case {
        const char* what;
        std::string body;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"args nested 35,000 deep", R"({"tool":"pet_say","args":)" + nested(35000) + "}",
         "HTTP/1.1 400 Bad Request"},
        {"tool nested 100,000 deep (at the body cap)",
         R"({"tool":)" + nested(100000) + "}", "HTTP/1.1 400 Bad Request"},
        {"args at the depth limit are taken",
         R"({"tool":"pet_say","args":{"text":"hi","x":)" + nested(kMaxJsonDepth - 2) + "}}",
         "HTTP/1.1 200 OK"},
        {"args one past the depth limit",
         R"({"tool":"pet_say","args":{"text":"hi","x":)" + nested(kMaxJsonDepth - 1) + "}}",
         "HTTP/1.1 400 Bad Request"},
        {"invalid UTF-8", "{\"tool\":\"\xff\"}", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status_line(raw_request(b.port, post_mcp(b, c.body))), c.status);
        EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))),
                  "HTTP/1.1 200 OK");
    }
}

// A client that trickles its head one byte at a time is cut off at the overall deadline even
// though every single read succeeds in time; an authorised request is served meanwhile.
TEST(BridgeServer, TricklingClientIsCutOffAtTheRequestDeadline) {
    ServerOptions options;
    options.request_deadline = std::chrono::milliseconds(400);
    options.read_timeout = std::chrono::milliseconds(5000);
    RunningBridge b(std::move(options));
    int fd = connect_to(b.port);
    ASSERT_GE(fd, 0);
    std::string head = get(b, "/api/state", auth()) + std::string(2000, 'x');
    // Up to a minute of trickling at 50 ms; the server must close well before it ends.
    bool closed = false;
    for (std::size_t i = 0; i < 1200 && !closed; ++i) {
        if (::send(fd, head.data() + (i % head.size()), 1, MSG_NOSIGNAL) != 1) closed = true;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) closed = true;
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the trickling connection was never closed";
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
}

// Opens an overlay event stream and waits until the server has registered it.
int open_stream(RunningBridge& b) {
    auto count = [&] {
        std::lock_guard lock(b.state->subscribers_mutex);
        return b.state->subscribers.size();
    };
    const std::size_t before = count();
    int fd = connect_to(b.port);
    std::string events = get(b, std::string("/events?key=") + kObsKey);
    ::send(fd, events.data(), events.size(), MSG_NOSIGNAL);
    for (int attempt = 0; attempt < 2000 && count() == before; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fd;
}

// Asks for /api/state until it is answered 200 (or a generous deadline passes).
std::string served_state(const RunningBridge& b) {
    std::string reply;
    for (int attempt = 0; attempt < 400; ++attempt) {
        reply = raw_request(b.port, get(b, "/api/state", auth()));
        if (status_line(reply) == "HTTP/1.1 200 OK") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reply;
}

// Connections whose requests were sent whole and whose replies are not read yet.
struct SentRequests {
    std::vector<int> fds;
    SentRequests(const RunningBridge& b, const std::string& request, int n) {
        for (int i = 0; i < n; ++i) {
            fds.push_back(connect_to(b.port));
            ::send(fds.back(), request.data(), request.size(), MSG_NOSIGNAL);
        }
    }
    ~SentRequests() {
        for (int fd : fds) ::close(fd);
    }
    std::vector<std::string> replies() {
        std::vector<std::string> out;
        for (int fd : fds) out.push_back(read_until_closed(fd));
        return out;
    }
};

// The status of a request sent again until it is refused as busy (the server fills up as the
// requests before it are taken in).
std::string status_once_busy(const RunningBridge& b, const std::string& request) {
    std::string status;
    for (int attempt = 0; attempt < 600; ++attempt) {
        status = status_line(raw_request(b.port, request));
        if (status == "HTTP/1.1 503 Service Unavailable") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

// Asks for an overlay event stream without waiting for it.
int request_stream(const RunningBridge& b) {
    int fd = connect_to(b.port);
    std::string events = get(b, std::string("/events?key=") + kObsKey);
    ::send(fd, events.data(), events.size(), MSG_NOSIGNAL);
    return fd;
}

// The status line of an event stream's reply, read without waiting for more.
std::string stream_status(int fd) {
    std::string head;
    char c;
    while (!head.ends_with("\r\n")) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0 || ::recv(fd, &c, 1, 0) != 1) break;
        head.push_back(c);
    }
    return status_line(head);
}

// A quota store whose lock the test holds, as another process would: quota refreshes wait until
// the test lets them go on.
struct LockedQuotaHome {
    ai_quota::testing::QuotaHome quota;
    nimbalo::testing::ScopedEnv home{"HOME", quota.home().c_str()};
    ai_quota::testing::HeldStoreLock lock{quota.home()};
};

// While requests being served hold every slot a newcomer is refused at once, and is served
// again once they are answered. Quota calls waiting for a refresh that waits for the store's
// lock hold their slots.
TEST(BridgeServer, FullServerRefusesAtOnceUntilItsRequestsAreAnswered) {
    LockedQuotaHome locked;
    auto& lock = locked.lock;
    ASSERT_TRUE(lock.held());
    ServerOptions options;
    options.max_connections = 2;
    options.reserved_connections = 0;
    RunningBridge b(std::move(options));
    SentRequests waiting(b, get(b, "/api/quotas", auth()), 2);
    EXPECT_EQ(status_once_busy(b, get(b, "/api/state", auth())),
              "HTTP/1.1 503 Service Unavailable");
    lock.release();
    for (const auto& reply : waiting.replies()) EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_line(served_state(b)), "HTTP/1.1 200 OK");
}

// Event streams have a limit of their own: they take no request's slot, a stream past the
// limit is refused, and one whose client has gone frees its slot at once, not at its next
// keep-alive write.
TEST(BridgeServer, EventStreamsHaveTheirOwnLimit) {
    ServerOptions options;
    options.max_connections = 1;
    options.reserved_connections = 0;
    options.max_streams = 2;
    options.keepalive = std::chrono::hours(1);
    RunningBridge b(std::move(options));
    std::vector<int> streams{request_stream(b), request_stream(b)};
    for (int fd : streams) EXPECT_EQ(stream_status(fd), "HTTP/1.1 200 OK");
    int refused = request_stream(b);
    EXPECT_EQ(stream_status(refused), "HTTP/1.1 503 Service Unavailable");
    ::close(refused);
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/obs"))), "HTTP/1.1 200 OK");

    ::close(streams[0]);
    std::string reopened;
    for (int attempt = 0; attempt < 600 && reopened != "HTTP/1.1 200 OK"; ++attempt) {
        int fd = request_stream(b);
        reopened = stream_status(fd);
        if (reopened == "HTTP/1.1 200 OK")
            streams[0] = fd;
        else
            ::close(fd);
    }
    EXPECT_EQ(reopened, "HTTP/1.1 200 OK");
    for (int fd : streams) ::close(fd);
}

// Past the cap, the reserved slots take requests that carry the bearer token and nothing else:
// not the overlay's pages, and not its streams, however many are open; a request that is
// refused anyway is refused before it wants a slot.
TEST(BridgeServer, ReservedSlotsServeOnlyTokenHolders) {
    LockedQuotaHome locked;
    auto& lock = locked.lock;
    ASSERT_TRUE(lock.held());
    ServerOptions options;
    options.max_connections = 2;
    options.reserved_connections = 2;
    options.max_streams = 3;
    options.keepalive = std::chrono::hours(1);
    RunningBridge b(std::move(options));
    SentRequests waiting(b, get(b, "/api/quotas", auth()), 2);
    EXPECT_EQ(status_once_busy(b, get(b, "/obs")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(raw_request(b.port, get(b, "/api/state")), kForbidden);
    std::vector<int> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(request_stream(b));
        EXPECT_EQ(stream_status(streams.back()), "HTTP/1.1 200 OK");
    }
    streams.push_back(request_stream(b));
    EXPECT_EQ(stream_status(streams.back()), "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_line(raw_request(
                  b.port, post_mcp(b, R"({"tool":"pet_say","args":{"text":"still here"}})"))),
              "HTTP/1.1 200 OK");
    for (int fd : streams) ::close(fd);
    lock.release();
    for (const auto& reply : waiting.replies()) EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
}

// Quota calls wait for a refresh without holding a thread, and those that arrive together share
// one refresh; meanwhile every call that needs no refresh is answered: the state, the tools that
// change the pet, the page assets and a new event stream.
TEST(BridgeServer, CheapCallsAreAnsweredWhileQuotaCallsWaitForOneSharedRefresh) {
    LockedQuotaHome locked;
    auto& lock = locked.lock;
    ASSERT_TRUE(lock.held());
    ServerOptions options;
    options.workers = 1;
    options.keepalive = std::chrono::hours(1);
    RunningBridge b(std::move(options));
    SentRequests routes(b, get(b, "/api/quotas", auth()), 6);
    SentRequests tools(b, post_mcp(b, R"({"tool":"get_ai_quotas","args":{}})"), 3);
    ASSERT_TRUE(lock.wait_for_waiters(1));

    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
    for (const char* body : {R"({"tool":"pet_say","args":{"text":"hi"}})",
                             R"({"tool":"switch_skin","args":{"skin":"cat"}})",
                             R"({"tool":"get_pet_state"})"})
        EXPECT_EQ(status_line(raw_request(b.port, post_mcp(b, body))), "HTTP/1.1 200 OK") << body;
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/app.js"))), "HTTP/1.1 200 OK");
    int stream = request_stream(b);
    EXPECT_EQ(stream_status(stream), "HTTP/1.1 200 OK");
    ::close(stream);
    EXPECT_EQ(lock.waiters(), 1);

    lock.release();
    for (auto& reply : routes.replies()) {
        ASSERT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(Json::parse(body_of(reply))["ok"], true);
    }
    for (auto& reply : tools.replies()) {
        ASSERT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_EQ(Json::parse(body_of(reply))["pure_local"], true);
    }
}

// Clients that trickle their heads, however many and however young, never keep a prompt
// request out: they take no serving slot.
TEST(BridgeServer, TricklingClientsNeverKeepAPromptRequestOut) {
    ServerOptions options;
    options.max_connections = 4;
    options.request_deadline = std::chrono::milliseconds(60000);
    options.read_timeout = std::chrono::milliseconds(60000);
    RunningBridge b(std::move(options));
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(connect_to(b.port));
        ::send(slow.back(), "GET /", 5, MSG_NOSIGNAL);
    }
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
    for (int fd : slow) ::close(fd);
}

// When as many clients as may wait have not finished their heads, the one that has gone longest
// without sending a byte is closed to make room for a newcomer, whatever its age; a client whose
// request was read keeps its connection.
TEST(BridgeServer, SlowClientsMakeRoomForACompleteRequest) {
    ServerOptions options;
    options.max_pending = 3;
    options.request_deadline = std::chrono::milliseconds(60000);
    options.read_timeout = std::chrono::milliseconds(60000);
    RunningBridge b(std::move(options));
    // One overlay stream (its request read) and three clients that never finish theirs; the
    // first and the last send again well after, so the second is the one longest silent (by
    // half a second: a loaded machine's accept thread reads each of them long before that).
    int stream = open_stream(b);
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(connect_to(b.port));
        ::send(slow.back(), "GET /", 5, MSG_NOSIGNAL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i : {0, 2}) ::send(slow[i], "a", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(status_line(raw_request(b.port, get(b, "/api/state", auth()))), "HTTP/1.1 200 OK");
    // The longest silent slow client lost its connection; the two others and the stream kept
    // theirs.
    EXPECT_EQ(read_until_closed(slow[1], std::chrono::milliseconds(10000)), "");
    for (int fd : {slow[0], slow[2]}) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a newer slow client was closed too";
    }
    {
        std::lock_guard lock(b.state->subscribers_mutex);
        EXPECT_FALSE(b.state->subscribers.empty());
    }
    for (int fd : slow) ::close(fd);
    ::close(stream);
}

int open_descriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(BridgeServer, StalledStreamIsDroppedAndItsConnectionEnds) {
    ServerOptions options;
    options.send_timeout = std::chrono::milliseconds(300);
    RunningBridge b(std::move(options));
    // One served request: the accept loop is running and holds all it keeps for itself.
    raw_request(b.port, get(b, "/api/state", auth()));
    int before = open_descriptors();
    int fd = connect_to(b.port);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string request = get(b, std::string("/events?key=") + kObsKey);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    auto subscribed = [&] {
        std::lock_guard lock(b.state->subscribers_mutex);
        return !b.state->subscribers.empty();
    };
    while (!subscribed()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Never read: large messages fill the socket buffers, then the queue of 128.
    std::string big(16384, 'x');
    for (int i = 0; i < 400 && subscribed(); ++i) {
        apply_bridge_config(*b.state, big, true, std::nullopt, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(subscribed());
    // The send time limit ends the stalled stream: the server closes its end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open_descriptors() > before + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(open_descriptors(), before + 1);  // only our own client socket is left
    ::close(fd);
}

int count_entries(const char* dir) {
    int count = 0;
    if (DIR* d = ::opendir(dir)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++count;
        ::closedir(d);
    }
    return count;
}

// Opens a connection and sends `head` alone: the body it announces never comes.
int send_head_only(const RunningBridge& b, const std::string& head) {
    int fd = connect_to(b.port);
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    return fd;
}

// Limits that would let a request wait a minute for its body: whatever answers sooner is
// decided on the head.
ServerOptions patient_options() {
    ServerOptions options;
    options.request_deadline = std::chrono::milliseconds(60000);
    options.read_timeout = std::chrono::milliseconds(60000);
    return options;
}

// A head that would be refused is answered 403 at once, whatever body it announces, and a body
// is only ever read for a request that carries the bearer token.
TEST(BridgeServer, RefusedHeadsAreAnsweredWithoutTheirBodies) {
    RunningBridge b(patient_options());
    std::string h = b.host();
    std::string key = kObsKey;
    auto post = [&](const std::string& target, const std::string& headers) {
        return "POST " + target + " HTTP/1.1\r\n" + headers + "Content-Length: 262144\r\n\r\n";
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no token", post("/api/mcp", "Host: " + h + "\r\n")},
        {"wrong token", post("/api/mcp", "Host: " + h + "\r\nAuthorization: Bearer 0123\r\n")},
        {"wrong host",
         post("/api/mcp", "Host: localhost:" + std::to_string(b.port) + "\r\n" + auth())},
        {"foreign origin",
         post("/api/mcp", "Host: " + h + "\r\nOrigin: http://evil.example\r\n" + auth())},
        {"asset with a body", "GET /obs HTTP/1.1\r\nHost: " + h + "\r\nContent-Length: 5\r\n\r\n"},
        {"stream with a body",
         "GET /events?key=" + key + " HTTP/1.1\r\nHost: " + h + "\r\nContent-Length: 5\r\n\r\n"},
    };
    for (const auto& [what, head] : cases) {
        SCOPED_TRACE(what);
        int fd = send_head_only(b, head);
        EXPECT_EQ(read_until_closed(fd), kForbidden);
        ::close(fd);
    }
}

// Many clients that announce bodies without the token take nothing a token-holding client
// needs: each is refused as it comes, and the poll is served.
TEST(BridgeServer, TokenlessBodiesNeverKeepATokenHolderOut) {
    ServerOptions options = patient_options();
    options.max_connections = 2;
    options.reserved_connections = 2;
    RunningBridge b(std::move(options));
    std::vector<int> bodies;
    for (int i = 0; i < 40; ++i) {
        std::string host = i % 2 ? b.host() : "localhost:" + std::to_string(b.port);
        bodies.push_back(send_head_only(
            b, "POST /api/mcp HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 200000\r\n\r\n"));
    }
    EXPECT_EQ(status_line(served_state(b)), "HTTP/1.1 200 OK");
    for (int fd : bodies) {
        EXPECT_EQ(read_until_closed(fd), kForbidden);
        ::close(fd);
    }
}

// A token-holding client whose body comes slower than the floor rate is cut off unanswered,
// though every byte comes well within the read and request limits.
TEST(BridgeServer, TokenHoldingBodyBelowTheFloorRateIsCut) {
    ServerOptions options = patient_options();
    options.min_body_rate = 1000;
    RunningBridge b(std::move(options));
    int fd = send_head_only(b, "POST /api/mcp HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth() +
                                   "Content-Length: 100000\r\n\r\n");
    // A byte every 20 ms (50 bytes/s) for up to half a minute, well within the request limits;
    // the server must cut it long before.
    std::string received;
    bool closed = false;
    for (int i = 0; i < 1500 && !closed; ++i) {
        if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) closed = true;
        pollfd p{fd, POLLIN, 0};
        if (!closed && ::poll(&p, 1, 20) > 0) {
            char chunk[512];
            ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) received.append(chunk, static_cast<std::size_t>(got));
            if (got <= 0) closed = true;
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the slow body was never cut";
    EXPECT_EQ(received, "");
    EXPECT_EQ(status_line(served_state(b)), "HTTP/1.1 200 OK");
}

// Open event streams hold no thread while they wait, and each of them still gets every message.
TEST(BridgeServer, EventStreamsHoldNoThreads) {
    ServerOptions options;
    options.workers = 2;
    options.keepalive = std::chrono::hours(1);
    RunningBridge b(std::move(options));
    raw_request(b.port, get(b, "/api/state", auth()));
    const int threads_before = count_entries("/proc/self/task");
    std::vector<std::unique_ptr<StreamClient>> streams;
    for (int i = 0; i < 64; ++i) streams.push_back(std::make_unique<StreamClient>(b));
    for (auto& stream : streams) ASSERT_TRUE(stream->next().starts_with("HTTP/1.1 200 OK"));
    // At most the workers that had not started yet.
    EXPECT_LE(count_entries("/proc/self/task"), threads_before + 2);

    raw_request(b.port, post_mcp(b, R"({"tool":"pet_say","args":{"text":"hi"}})"));
    for (auto& stream : streams) {
        std::string frame = stream->next();
        ASSERT_TRUE(frame.starts_with("data: ")) << frame;
        EXPECT_EQ(Json::parse(frame.substr(6))["type"], "mcp");
    }
}

}  // namespace
}  // namespace nimbalo::bridge
