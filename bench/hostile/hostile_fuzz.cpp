// A fixed-seed fuzz run of the two ways in from outside: the bridge's HTTP server (raw loopback
// sockets against a server in this process) and the `--mcp` line loop (the real executable, its
// tool calls forwarded to the same bridge). Built with the sanitizers, a fault in either ends the
// run with a report; the summary counts cases, replies and abnormal ends.
//
//   hostile_fuzz <nimbalo executable> [bridge cases] [mcp cases] [seed]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/start.hpp"
#include "../support/loopback_bridge.hpp"
#include "../support/proc_status.hpp"

extern char** environ;

namespace {

using namespace nimbalo;
namespace fs = std::filesystem;

using bench::kToken;

class Gen {
  public:
    explicit Gen(std::uint32_t seed) : rng_(seed) {}
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool coin() { return pick(2) == 0; }

    std::string bytes(std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(pick(256));
        return s;
    }

    // A text with ASCII, multi-byte characters, escapes and now and then a broken sequence.
    std::string text() {
        static const char* pieces[] = {"a",      "Z",       " ",  "\\n",    "\\\"",  "\\u0000",
                                       "\\ud800", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xff",
                                       "\xc3",   "\xed\xa0\x80", "<b>", "·"};
        std::string s;
        for (std::size_t i = pick(40); i > 0; --i) s += pieces[pick(std::size(pieces))];
        return s;
    }

    std::string scalar() {
        switch (pick(8)) {
            case 0: return "null";
            case 1: return coin() ? "true" : "false";
            case 2: return std::to_string(static_cast<long long>(pick(1u << 31)) - (1ll << 30));
            case 3: return "1e400";
            case 4: return "-0.0";
            case 5: return "18446744073709551616";
            default: return "\"" + text() + "\"";
        }
    }

    // A JSON-like value: mostly valid, sometimes deep, sometimes broken.
    std::string value(int depth = 0) {
        std::size_t kind = depth > 6 ? pick(2) : pick(10);
        if (kind < 2) return scalar();
        if (kind == 2) {
            std::size_t levels = std::size_t{1} << pick(18);  // up to 131,072
            bool objects = coin();
            std::string open = objects ? "{\"a\":" : "[";
            std::string close = objects ? "}" : "]";
            std::string s;
            for (std::size_t i = 0; i < levels; ++i) s += open;
            s += scalar();
            if (coin())
                for (std::size_t i = 0; i < levels; ++i) s += close;
            return s;
        }
        if (kind < 6) {
            std::string s = "[";
            for (std::size_t i = pick(5); i > 0; --i) s += value(depth + 1) + (i > 1 ? "," : "");
            return s + "]";
        }
        std::string s = "{";
        for (std::size_t i = pick(5); i > 0; --i)
            s += "\"" + text() + "\":" + value(depth + 1) + (i > 1 ? "," : "");
        return s + "}";
    }

    std::string tool() {
        static const char* tools[] = {"pet_say",     "pet_react",          "set_ai_progress",
                                      "switch_skin", "set_privacy_shield", "get_pet_state",
                                      "get_ai_quotas", "nope"};
        return tools[pick(std::size(tools))];
    }

    std::string args() {
        switch (pick(4)) {
            case 0:
                return "{\"text\":\"" + text() + "\",\"tone\":\"warn\",\"duration_ms\":" + scalar() +
                       ",\"sender\":" + scalar() + "}";
            case 1:
                return "{\"id\":\"agent-" + std::to_string(pick(100000)) +
                       "\",\"state\":\"working\",\"detail\":\"" + text() + "\",\"say\":" +
                       scalar() + "}";
            default:
                return value();
        }
    }

    std::string mutate(std::string s) {
        for (std::size_t i = pick(4); i > 0 && !s.empty(); --i) {
            std::size_t at = pick(s.size());
            switch (pick(3)) {
                case 0: s[at] = static_cast<char>(pick(256)); break;
                case 1: s.erase(at, pick(8)); break;
                default: s.insert(at, bytes(pick(8))); break;
            }
        }
        return s;
    }

  private:
    std::mt19937 rng_;
};

// Sends the bytes (as much as the server takes) and reads the reply until the server closes.
std::string send_and_read(std::uint16_t port, const std::string& bytes) {
    int fd = bench::connect_loopback(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

std::string http_request(Gen& g, std::uint16_t port, std::string body) {
    std::string head = "POST /api/mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nAuthorization: Bearer " + kToken + "\r\n";
    std::size_t length = body.size();
    switch (g.pick(10)) {
        case 0: length = g.pick(body.size() + 1); break;  // shorter: the rest is ignored
        case 1: head += "Transfer-Encoding: chunked\r\n"; break;
        case 2: head += "X-" + g.bytes(g.pick(64)) + ": " + g.text() + "\r\n"; break;
        case 3: return g.mutate(head + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body);
        default: break;
    }
    return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
}

struct Tally {
    int cases = 0, replies = 0, health_checks = 0, health_failures = 0;
};

Tally fuzz_bridge(Gen& g, std::uint16_t port, int cases) {
    Tally t;
    const std::string state = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
    for (int i = 0; i < cases; ++i) {
        std::string body;
        switch (g.pick(4)) {
            case 0: body = g.value(); break;
            case 1: body = "{\"tool\":\"" + g.tool() + "\",\"args\":" + g.args() + "}"; break;
            case 2: body = g.mutate("{\"tool\":\"" + g.tool() + "\",\"args\":" + g.args() + "}"); break;
            default: body = g.bytes(g.pick(512)); break;
        }
        if (body.size() > 250000) body.resize(250000);
        ++t.cases;
        if (!send_and_read(port, http_request(g, port, body)).empty()) ++t.replies;
        if (i % 50 == 49) {
            ++t.health_checks;
            if (!send_and_read(port, state).starts_with("HTTP/1.1 200 OK\r\n")) ++t.health_failures;
        }
    }
    return t;
}

std::string mcp_line(Gen& g, int id) {
    std::string sid = std::to_string(id);
    switch (g.pick(8)) {
        case 0: return g.value();
        case 1: return g.bytes(g.pick(256));
        case 2: return g.mutate(R"({"jsonrpc":"2.0","id":)" + sid + R"(,"method":"ping"})");
        case 3: return R"({"jsonrpc":"2.0","id":)" + g.value() + R"(,"method":"ping"})";
        case 4: return "{\"jsonrpc\":\"2.0\",\"id\":" + sid + ",\"method\":\"tools/call\",\"params\":" + g.value() + "}";
        case 5: return std::string(g.pick(2) ? (2u << 20) : 1000, 'x');  // over and under the cap
        default:
            return "{\"jsonrpc\":\"2.0\",\"id\":" + sid +
                   ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + g.tool() +
                   "\",\"arguments\":" + g.args() + "}}";
    }
}

struct McpTally {
    int cases = 0, runs = 0, abnormal = 0, reply_lines = 0, last_answered = 0;
};

// One `--mcp` process per batch: the batch's lines, then a ping that must be answered last.
McpTally fuzz_mcp(Gen& g, const std::string& exe, const fs::path& home, std::uint16_t port, int cases) {
    McpTally t;
    const int batch = 50;
    for (int start = 0; start < cases; start += batch) {
        fs::path in_path = home / "in.txt", out_path = home / "out.txt";
        {
            std::ofstream in(in_path, std::ios::binary);
            for (int i = start; i < std::min(cases, start + batch); ++i) {
                std::string line = mcp_line(g, i);
                for (char& c : line)
                    if (c == '\n') c = ' ';
                in << line << '\n';
                ++t.cases;
            }
            in << R"({"jsonrpc":"2.0","id":"last","method":"ping"})" << '\n';
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            std::string_view entry = *e;
            if (!entry.starts_with("HOME=") && !entry.starts_with("NIMBALO_PORT="))
                env_text.emplace_back(entry);
        }
        env_text.push_back("HOME=" + home.string());
        env_text.push_back("NIMBALO_PORT=" + std::to_string(port));
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = exe, arg1 = "--mcp";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        ++t.runs;
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++t.abnormal;
            std::fprintf(stderr, "  --mcp run %d ended abnormally (status %d)\n", t.runs, status);
        }
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream out(out_path, std::ios::binary);
        std::string line, last;
        while (std::getline(out, line)) {
            ++t.reply_lines;
            last = line;
        }
        if (last == R"({"id":"last","jsonrpc":"2.0","result":{}})") ++t.last_answered;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostile_fuzz <nimbalo> [bridge cases] [mcp cases] [seed]\n");
        return 2;
    }
    const std::string exe = argv[1];
    const int bridge_cases = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int mcp_cases = argc > 3 ? std::atoi(argv[3]) : 2000;
    const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::atoi(argv[4]) : 20261217);

    bridge::ServerOptions options;
    options.request_deadline = std::chrono::milliseconds(2000);
    bench::LoopbackBridge server{std::move(options)};
    const std::uint16_t port = server.port;

    // The --mcp processes find this bridge through endpoint files in a private HOME.
    fs::path home = fs::temp_directory_path() / ("nimbalo-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(home / ".config/nimbalo/bridge");
    for (const std::string& name : {std::string("mcp.json"), "mcp-" + std::to_string(port) + ".json"})
        std::ofstream(home / ".config/nimbalo/bridge" / name) << bridge::endpoint_json(port, kToken);

    Gen g(seed);
    auto t0 = std::chrono::steady_clock::now();
    Tally b = fuzz_bridge(g, port, bridge_cases);
    auto t1 = std::chrono::steady_clock::now();
    McpTally m = fuzz_mcp(g, exe, home, port, mcp_cases);
    auto t2 = std::chrono::steady_clock::now();
    fs::remove_all(home);

    auto secs = [](auto a, auto z) { return std::chrono::duration<double>(z - a).count(); };
    std::printf("hostile input fuzz (seed %u)\n", seed);
    std::printf("  bridge: %d cases, %d replied, %d health checks, %d failed, server process alive, %.1f s\n",
                b.cases, b.replies, b.health_checks, b.health_failures, secs(t0, t1));
    std::printf("  --mcp:  %d cases in %d runs, %d reply lines, %d abnormal ends, final ping "
                "answered in %d/%d runs, %.1f s\n",
                m.cases, m.runs, m.reply_lines, m.abnormal, m.last_answered, m.runs, secs(t1, t2));
    std::printf("  bench process peak RSS %ld KiB\n", bench::status_kib("VmHWM:"));
    std::fflush(stdout);
    bool ok = b.health_failures == 0 && m.abnormal == 0 && m.last_answered == m.runs;
    std::_Exit(ok ? 0 : 1);
}
