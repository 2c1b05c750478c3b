#include "bridge/start.hpp"

#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/program_file.hpp"
#include "common/text.hpp"
#include "shell/assets.hpp"

namespace nimbalo::bridge {
namespace {

void log_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

bool is_hex_key(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The overlay key, created once when missing and kept private.
std::expected<std::string, std::string> load_obs_key(const std::filesystem::path& dir) {
    auto path = dir / "obs.key";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        auto key = new_uuid_hex();
        if (!key) return std::unexpected(key.error());
        // Losing a race with another instance is fine: the file that is there wins.
        (void)atomic_write_new(path, *key, 0600);
    }
    auto text = read_private_file(path, 4096);
    if (!text) return std::unexpected(text.error());
    if (!is_hex_key(*text)) return std::unexpected(std::string("invalid OBS key"));
    return *text;
}

std::expected<BridgeCredentials, std::string> prepare_files(std::uint16_t port) {
    auto dir = bridge_dir();
    if (!dir) return std::unexpected(dir.error());
    if (auto made = ensure_private_dir(*dir, 0700); !made) return std::unexpected(made.error());
    // A killed start may have left temporary endpoint files (holding a token) behind.
    remove_stale_temp_files(*dir);
    auto key = load_obs_key(*dir);
    if (!key) return std::unexpected(key.error());
    auto token = new_uuid_hex();
    if (!token) return std::unexpected(token.error());
    for (std::string base : {"mcp-" + std::to_string(port), std::string("mcp")}) {
        if (auto w = atomic_write(*dir / (base + ".json"), endpoint_json(port, *token), 0600); !w)
            return std::unexpected(w.error());
        if (auto w = atomic_write(*dir / (base + ".curl"), endpoint_curl(port, *token), 0600); !w)
            return std::unexpected(w.error());
    }
    return BridgeCredentials{*key, *token};
}

std::optional<std::uint16_t> parse_bridge_port(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    text = trim_unicode(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The file an MCP client starts: the AppImage itself rather than its transient mount.
std::string executable_path() {
    auto program = program_file();
    if (!program) return "/Applications/Nimbalo.app/Contents/MacOS/Nimbalo";
    return program->path.string();
}

}  // namespace

std::vector<std::uint16_t> bridge_port_candidates() {
    if (const char* env = std::getenv("NIMBALO_PORT"))
        if (auto port = parse_bridge_port(env)) return {*port};
    std::vector<std::uint16_t> ports;
    for (std::uint16_t p = kFirstBridgePort; p <= kFirstBridgePort + 5; ++p) ports.push_back(p);
    return ports;
}

std::expected<std::filesystem::path, std::string> bridge_dir() {
    const char* home = std::getenv("HOME");
    if (!home) return std::unexpected(std::string("user profile unavailable"));
    return app_config_dir(home) / "bridge";
}

std::expected<std::string, std::string> new_uuid_hex() {
    unsigned char bytes[16];
    if (::getentropy(bytes, sizeof bytes) != 0)
        return std::unexpected(std::string("secure random source unavailable"));
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

std::string endpoint_json(std::uint16_t port, const std::string& token) {
    return "{\"port\":" + std::to_string(port) + ",\"token\":\"" + token + "\"}";
}

std::string endpoint_curl(std::uint16_t port, const std::string& token) {
    return "noproxy = \"*\"\nurl = \"http://127.0.0.1:" + std::to_string(port) +
           "/api/mcp\"\nheader = \"Authorization: Bearer " + token + "\"\n";
}

namespace {

// The server keeps connections whose requests are still arriving in at most half the
// descriptors the process may open. The usual soft limit of 1024 would let a few hundred local
// sockets that trickle their requests crowd everyone else out, so it is raised towards the hard
// limit, to at most 16384.
void raise_descriptor_limit() {
    constexpr rlim_t kWanted = 16384;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= kWanted) return;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? kWanted : std::min(files.rlim_max, kWanted);
    ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

std::expected<void, std::string> start_bridge_server(shell::App& app,
                                                     std::shared_ptr<BridgeState> state,
                                                     ServerOptions options) {
    int listener = -1;
    std::uint16_t port = 0;
    for (std::uint16_t candidate : bridge_port_candidates()) {
        listener = listen_loopback(candidate);
        if (listener >= 0) {
            port = candidate;
            break;
        }
    }
    if (listener < 0) {
        log_line("[nimbalo] OBS/MCP HTTP 服务启动失败：本地端口均被占用");
        return std::unexpected(std::string("no free port"));
    }
    state->port.store(port);

    auto credentials = prepare_files(port);
    if (!credentials) {
        log_line("[nimbalo] 无法初始化桥接凭据: " + credentials.error());
        ::close(listener);
        return std::unexpected(credentials.error());
    }
    state->install_credentials(std::move(*credentials));
    log_line("[nimbalo] OBS 透明源 & MCP 桥接已启动: http://127.0.0.1:" + std::to_string(port) +
             "/obs");

    if (!options.assets)
        options.assets = [](std::string_view name) {
            auto asset = shell::resolve_embedded_asset(name);
            return asset ? std::optional<std::string>(std::move(asset->bytes)) : std::nullopt;
        };
    raise_descriptor_limit();
    auto context = std::make_shared<const ServerContext>(
        ServerContext{std::move(state), &app, std::move(options)});
    try {
        std::thread([listener, context] { bridge_accept_loop(listener, context); }).detach();
    } catch (const std::system_error& e) {
        log_line(std::string("[nimbalo] OBS/MCP HTTP 服务启动失败：") + e.what());
        ::close(listener);
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

std::optional<std::string> get_obs_url(const BridgeState& state) {
    auto credentials = state.credentials();
    if (!credentials) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(state.port.load()) +
           "/obs#key=" + credentials->obs_key;
}

std::string get_mcp_config(const BridgeState& state) {
    Json server{{"command", executable_path()}, {"args", Json::array({"--mcp"})}};
    std::uint16_t port = state.port.load();
    if (port != kFirstBridgePort) server["env"] = Json{{"NIMBALO_PORT", std::to_string(port)}};
    Json config{{"mcpServers", {{"nimbalo", std::move(server)}}}};
    try {
        return config.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        return {};
    }
}

}  // namespace nimbalo::bridge
