#include "mcp/client.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "bridge/bridge_support.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::mcp {
namespace {

using bridge::testing::RunningBridge;
using nimbalo::testing::ScopedEnv;
using nimbalo::testing::TempDir;

// Reads one request: its head, then as many body bytes as its Content-Length names (the client
// keeps the connection open for the reply). What came, once complete, closed or after 30 s.
std::string read_request(int fd) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[8192];
    while (true) {
        if (auto head = got.find("\r\n\r\n"); head != std::string::npos) {
            std::size_t length = 0;
            if (auto at = got.find("Content-Length: "); at != std::string::npos && at < head)
                length = std::stoul(got.substr(at + 16));
            if (got.size() >= head + 4 + length) return got;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// The requests a fake bridge got, shared with its connection thread.
struct Requests {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> list;
};

// A listener that answers every connection with a fixed reply once the request is in (or never
// answers), recording the requests it got. With `trickle` it sends the reply one byte at a time,
// that far apart.
struct FakeBridge {
    int fd;
    std::uint16_t port;
    std::shared_ptr<Requests> requests = std::make_shared<Requests>();

    explicit FakeBridge(std::optional<std::string> reply,
                        std::chrono::milliseconds trickle = std::chrono::milliseconds(0)) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        std::thread([listener = fd, reply, trickle, requests = requests] {
            while (true) {
                int c = ::accept(listener, nullptr, nullptr);
                if (c < 0) {
                    // The listener was shut down: only now is its number free for reuse, so a
                    // later fake's connections never land here.
                    ::close(listener);
                    return;
                }
                std::string got = read_request(c);
                {
                    std::lock_guard lock(requests->mutex);
                    requests->list.push_back(got);
                }
                requests->arrived.notify_all();
                if (reply && trickle.count() > 0) {
                    for (char byte : *reply) {
                        if (::send(c, &byte, 1, MSG_NOSIGNAL) != 1) break;
                        std::this_thread::sleep_for(trickle);
                    }
                    ::close(c);
                } else if (reply) {
                    ::send(c, reply->data(), reply->size(), MSG_NOSIGNAL);
                    ::close(c);
                } else {
                    // longer than the client waits for an answer
                    std::this_thread::sleep_for(std::chrono::seconds(3));
                    ::close(c);
                }
            }
        }).detach();
    }
    ~FakeBridge() { ::shutdown(fd, SHUT_RDWR); }
    // The requests so far; with `wait`, the first one is waited for (generously: it is recorded
    // after the client's last write, which may come back before the fake's thread has run).
    std::vector<std::string> seen(bool wait = false) {
        std::unique_lock lock(requests->mutex);
        if (wait)
            requests->arrived.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return !requests->list.empty(); });
        return requests->list;
    }
};

std::string endpoint(std::uint16_t port, std::string_view token) {
    return "{\"port\":" + std::to_string(port) + ",\"token\":\"" + std::string(token) + "\"}";
}

constexpr const char* kHex = "0123456789abcdef0123456789abcdef";

TEST(McpUuid, FourTextForms) {
    struct Case {
        const char* text;
        std::optional<std::string> hex;
    };
    const Case cases[] = {
        {"0123456789ABCDEF0123456789abcdef", kHex},
        {"01234567-89ab-cdef-0123-456789abcdef", kHex},
        {"{01234567-89AB-cdef-0123-456789abcdef}", kHex},
        {"URN:uuid:01234567-89ab-cdef-0123-456789abcdef", kHex},
        {"0123456789abcdef0123456789abcde", std::nullopt},
        {"0123456789abcdef0123456789abcdeg", std::nullopt},
        {"01234567-89ab-cdef-0123_456789abcdef", std::nullopt},
        {"(01234567-89ab-cdef-0123-456789abcdef)", std::nullopt},
        {"urn:uid:01234567-89ab-cdef-0123-456789abcdef", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_uuid_hex(c.text), c.hex) << c.text;
}

TEST(McpClient, CandidatesAndRepliesTable) {
    const std::string ok_reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n {\"ok\":true,\"n\":1} ";
    struct Case {
        const char* what;
        std::optional<std::string> reply;  // of the fake bridge (none: it never answers)
        std::function<void(const TempDir&, std::uint16_t live)> files;
        std::optional<const char*> port_env;
        std::expected<Json, std::string> expected;
        bool reaches_bridge;
    };
    auto in_mcp_json = [](std::string_view token) {
        return [token = std::string(token)](const TempDir& h, std::uint16_t live) {
            h.write(".config/nimbalo/bridge/mcp.json", endpoint(live, token));
        };
    };
    const std::vector<Case> cases = {
        {"200 body", ok_reply, in_mcp_json(kHex), {}, Json{{"n", 1}, {"ok", true}}, true},
        {"403 forbidden",
         "HTTP/1.1 403 Forbidden\r\nContent-Type: "
         "application/json\r\n\r\n{\"error\":\"forbidden\"}",
         in_mcp_json(kHex),
         {},
         std::unexpected("forbidden"),
         true},
        {"400 tool error",
         "HTTP/1.1 400 Bad Request\r\n\r\n{\"error\":\"unknown skin: X\",\"ok\":false}",
         in_mcp_json(kHex),
         {},
         std::unexpected("unknown skin: X"),
         true},
        {"500 without error text",
         "HTTP/1.1 500 Internal Server Error\r\n\r\n[1]",
         in_mcp_json(kHex),
         {},
         std::unexpected("bridge tool error"),
         true},
        {"no header end",
         "HTTP/1.1 200 OK\r\n{}",
         in_mcp_json(kHex),
         {},
         std::unexpected("malformed HTTP response"),
         true},
        {"status line too short",
         "HTTP/1.1 200\r\n\r\n{}",
         in_mcp_json(kHex),
         {},
         std::unexpected("bridge tool error"),
         true},
        {"empty reply",
         "",
         in_mcp_json(kHex),
         {},
         std::unexpected("empty response from Nimbalo bridge on port {port}"),
         true},
        {"reply deeper than any JSON the bridge writes",
         "HTTP/1.1 200 OK\r\n\r\n" + std::string(500000, '[') + std::string(500000, ']'),
         in_mcp_json(kHex),
         {},
         std::unexpected("invalid JSON response from bridge: nesting too deep"),
         true},
        {"reply larger than any the bridge writes",
         "HTTP/1.1 200 OK\r\n\r\n\"" + std::string(9 << 20, 'x') + "\"",
         in_mcp_json(kHex),
         {},
         std::unexpected("response from Nimbalo bridge on port {port} is too large"),
         true},
        {"never answers",
         std::nullopt,
         in_mcp_json(kHex),
         {},
         std::unexpected("Nimbalo bridge on port {port} did not answer within 1 s"),
         true},
        {"busy, without a body",
         "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         in_mcp_json(kHex),
         {},
         std::unexpected("Nimbalo bridge on port {port} is busy (503)"),
         true},
        {"503 with an error text",
         "HTTP/1.1 503 Service Unavailable\r\n\r\n{\"error\":\"shutting down\"}",
         in_mcp_json(kHex),
         {},
         std::unexpected("shutting down"),
         true},
        {"another status without a body",
         "HTTP/1.1 502 Bad Gateway\r\n\r\n",
         in_mcp_json(kHex),
         {},
         std::unexpected("invalid JSON response from bridge: {json error}"),
         true},
        {"hyphenated upper-case token is sent as lowercase hex",
         ok_reply,
         in_mcp_json("01234567-89AB-CDEF-0123-456789ABCDEF"),
         {},
         Json{{"n", 1}, {"ok", true}},
         true},
        {"token not a UUID",
         ok_reply,
         in_mcp_json("secret"),
         {},
         std::unexpected("Launch Nimbalo to initialize its local bridge"),
         false},
        {"duplicate port member",
         ok_reply,
         [](const TempDir& h, std::uint16_t live) {
             h.write(
                 ".config/nimbalo/bridge/mcp.json",
                 "{\"port\":" + std::to_string(live) + ",\"port\":1,\"token\":\"" + kHex + "\"}");
         },
         {},
         std::unexpected("Launch Nimbalo to initialize its local bridge"),
         false},
        {"trailing content",
         ok_reply,
         [](const TempDir& h, std::uint16_t live) {
             h.write(".config/nimbalo/bridge/mcp.json", endpoint(live, kHex) + "x");
         },
         {},
         std::unexpected("Launch Nimbalo to initialize its local bridge"),
         false},
        {"port out of range",
         ok_reply,
         [](const TempDir& h, std::uint16_t) {
             h.write(".config/nimbalo/bridge/mcp.json",
                     endpoint(65535, kHex).replace(8, 5, "65536"));
         },
         {},
         std::unexpected("Launch Nimbalo to initialize its local bridge"),
         false},
        {"NIMBALO_PORT picks only its own file", ok_reply,
         [](const TempDir& h, std::uint16_t live) {
             h.write(".config/nimbalo/bridge/mcp-" + std::to_string(live) + ".json",
                     endpoint(live, kHex));
         },
         "PORT", Json{{"n", 1}, {"ok", true}}, true},
        {"NIMBALO_PORT ignores mcp.json", ok_reply, in_mcp_json(kHex), " +PORT ",
         std::unexpected("Launch Nimbalo to initialize its local bridge"), false},
        {"NIMBALO_PORT letters", ok_reply, in_mcp_json(kHex), "27521x",
         std::unexpected("invalid NIMBALO_PORT"), false},
        {"NIMBALO_PORT too big", ok_reply, in_mcp_json(kHex), "70000",
         std::unexpected("invalid NIMBALO_PORT"), false},
        {"NIMBALO_PORT negative", ok_reply, in_mcp_json(kHex), "-1",
         std::unexpected("invalid NIMBALO_PORT"), false},
        {"NIMBALO_PORT empty", ok_reply, in_mcp_json(kHex), "",
         std::unexpected("invalid NIMBALO_PORT"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        ScopedEnv home_env("HOME", home.path().c_str());
        FakeBridge fake(c.reply);
        std::string port = std::to_string(fake.port);
        std::optional<std::string> env_value;
        if (c.port_env) {
            env_value = *c.port_env;
            if (auto at = env_value->find("PORT"); at != std::string::npos)
                env_value->replace(at, 4, port);
        }
        ScopedEnv port_env("NIMBALO_PORT", env_value ? env_value->c_str() : nullptr);
        c.files(home, fake.port);
        // a fake that never answers is given up after a second; the others answer at once
        BridgeClientLimits limits;
        if (!c.reply) limits.read = std::chrono::milliseconds(1000);
        auto got = call_bridge_tool("pet_say", Json{{"text", "hi"}}, limits);
        auto expected = c.expected;
        if (!expected) {
            std::string text = expected.error();
            if (auto at = text.find("{port}"); at != std::string::npos) text.replace(at, 6, port);
            // the JSON reader's own description of an empty text
            if (auto at = text.find("{json error}"); at != std::string::npos)
                text.replace(at, 12, parse_json("").error());
            expected = std::unexpected(text);
        }
        EXPECT_EQ(got, expected) << (got ? got->dump() : got.error());
        auto seen = fake.seen(c.reaches_bridge);
        EXPECT_EQ(!seen.empty(), c.reaches_bridge);
        if (!seen.empty()) {
            std::string body = R"({"args":{"text":"hi"},"tool":"pet_say"})";
            EXPECT_EQ(seen[0], "POST /api/mcp HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                   "\r\nAuthorization: Bearer " + kHex +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                   body);
        }
    }
}

// The read limit holds for the whole reply: a bridge that keeps sending a byte now and then
// cannot hold the call (and the MCP loop behind it) for longer, and the text says so.
TEST(McpClient, ReplyTrickledPastTheReadLimitFails) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv port_env("NIMBALO_PORT", nullptr);
    FakeBridge fake(
        "HTTP/1.1 200 OK\r\n\r\n{\"ok\":true,\"padding\":\"" + std::string(100, '.') + "\"}",
        std::chrono::milliseconds(100));
    home.write(".config/nimbalo/bridge/mcp.json", endpoint(fake.port, kHex));
    BridgeClientLimits limits;
    limits.read = std::chrono::milliseconds(2500);
    EXPECT_EQ(call_bridge_tool("get_pet_state", Json::object(), limits),
              std::unexpected("Nimbalo bridge on port " + std::to_string(fake.port) +
                              " did not finish its answer within 2500 ms"));
}

// A call the bridge would close unanswered for its size is refused here, with the reason.
TEST(McpClient, CallLargerThanTheBridgeTakesIsRefusedUnsent) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv port_env("NIMBALO_PORT", nullptr);
    FakeBridge fake("HTTP/1.1 200 OK\r\n\r\n{}");
    home.write(".config/nimbalo/bridge/mcp.json", endpoint(fake.port, kHex));
    const std::string fits(262144 - 37, 'x');  // with the JSON around it: exactly the limit
    const std::string too_big(262144 - 36, 'x');
    EXPECT_TRUE(call_bridge_tool("pet_say", Json{{"text", fits}}));
    auto refused = call_bridge_tool("pet_say", Json{{"text", too_big}});
    EXPECT_EQ(refused, std::unexpected(std::string(
                           "tool call too large: 262145 bytes, the Nimbalo bridge takes at most "
                           "262144")));
    EXPECT_EQ(fake.seen().size(), 1u);
}

TEST(McpClient, DeadEndpointFallsThroughToTheNextFile) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv port_env("NIMBALO_PORT", nullptr);
    RunningBridge live;
    std::uint16_t dead;
    {
        FakeBridge gone("");
        dead = gone.port;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    home.write(".config/nimbalo/bridge/mcp.json", endpoint(dead, kHex));
    // The live bridge is found through a port file; its port differs from the file name here,
    // which the client does not check.
    home.write(".config/nimbalo/bridge/mcp-27521.json",
               endpoint(live.port, bridge::testing::kToken));
    auto got = call_bridge_tool("switch_skin", Json{{"skin", "doll"}});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (Json{{"ok", true}, {"skin", "doll"}}));
    EXPECT_EQ(live.state->data.skin, "doll");
}

TEST(McpClient, WithoutHomeTheFolderLookupFails) {
    ScopedEnv home_env("HOME", nullptr);
    EXPECT_EQ(call_bridge_tool("get_pet_state", Json::object()),
              std::unexpected(std::string("user profile unavailable")));
}

TEST(McpClient, SplitHttpResponse) {
    EXPECT_EQ(split_http_response("A\r\nB\r\n\r\nbody\r\n\r\nmore"),
              (std::pair<std::string, std::string>{"A\r\nB", "body\r\n\r\nmore"}));
    EXPECT_EQ(split_http_response("A\n\nbody"), std::nullopt);
}

}  // namespace
}  // namespace nimbalo::mcp
