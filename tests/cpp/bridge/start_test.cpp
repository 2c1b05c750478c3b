#include "bridge/start.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>

#include "bridge/bridge_support.hpp"
#include "common/fs.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::bridge {
namespace {

using namespace testing;
using nimbalo::testing::ScopedEnv;
using nimbalo::testing::TempDir;

// 32 lowercase hex digits; with `version4`, also the version nibble 4 and variant bits 10.
bool lower_hex_id(const std::string& text, bool version4 = false) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !version4 ||
           (text[12] == '4' && std::string_view("89ab").find(text[16]) != std::string_view::npos);
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string slurp(const std::filesystem::path& path) {
    return read_file(path).value_or("<none>");
}

// A loopback port that was free a moment ago.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(BridgePorts, NimbaloPortForms) {
    const std::vector<std::uint16_t> defaults = {27520, 27521, 27522, 27523, 27524, 27525};
    struct Case {
        const char* value;  // nullptr: unset
        std::vector<std::uint16_t> ports;
    };
    const Case cases[] = {
        {nullptr, defaults}, {" +27600 ", {27600}}, {"\t27601\n", {27601}}, {"65535", {65535}},
        {"0", defaults},     {"70000", defaults},   {"abc", defaults},      {"", defaults},
        {"+", defaults},     {"-1", defaults},      {"27600x", defaults},   {"++1", defaults},
        {"\xff", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("NIMBALO_PORT", c.value);
        EXPECT_EQ(bridge_port_candidates(), c.ports);
    }
}

TEST(BridgeIds, NewUuidHexIsVersion4) {
    auto a = new_uuid_hex(), b = new_uuid_hex();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(lower_hex_id(*a, true)) << *a;
    EXPECT_NE(*a, *b);
}

TEST(BridgeStart, WritesPrivateEndpointFilesAndServes) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    std::uint16_t port = free_port();
    std::string padded = " +" + std::to_string(port) + " ";
    ScopedEnv port_env("NIMBALO_PORT", padded.c_str());
    RecordingApp rec;
    auto state = std::make_shared<BridgeState>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_bridge_server(*rec.app, state));
    std::string log = ::testing::internal::GetCapturedStderr();

    auto dir = home.path() / ".config/nimbalo/bridge";
    auto credentials = state->credentials();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(state->port.load(), port);
    std::string p = std::to_string(port);
    std::string json = "{\"port\":" + p + ",\"token\":\"" + credentials->token + "\"}";
    std::string curl = "noproxy = \"*\"\nurl = \"http://127.0.0.1:" + p +
                       "/api/mcp\"\nheader = \"Authorization: Bearer " + credentials->token +
                       "\"\n";
    EXPECT_EQ(slurp(dir / ("mcp-" + p + ".json")), json);
    EXPECT_EQ(slurp(dir / "mcp.json"), json);
    EXPECT_EQ(slurp(dir / ("mcp-" + p + ".curl")), curl);
    EXPECT_EQ(slurp(dir / "mcp.curl"), curl);
    EXPECT_EQ(slurp(dir / "obs.key"), credentials->obs_key);
    EXPECT_TRUE(lower_hex_id(credentials->obs_key));
    EXPECT_EQ(mode_of(dir), 0700u);
    for (const char* name : {"obs.key", "mcp.json", "mcp.curl"})
        EXPECT_EQ(mode_of(dir / name), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);  // no leftovers

    // Nothing secret in the log.
    EXPECT_EQ(log, "[nimbalo] OBS 透明源 & MCP 桥接已启动: http://127.0.0.1:" + p + "/obs\n");

    EXPECT_EQ(get_obs_url(*state), "http://127.0.0.1:" + p + "/obs#key=" + credentials->obs_key);
    Json config = Json::parse(get_mcp_config(*state));
    EXPECT_EQ(config["mcpServers"]["nimbalo"]["args"], Json::array({"--mcp"}));
    EXPECT_EQ(config["mcpServers"]["nimbalo"]["env"], (Json{{"NIMBALO_PORT", p}}));
    EXPECT_TRUE(
        std::filesystem::exists(config["mcpServers"]["nimbalo"]["command"].get<std::string>()));

    // The real pages are served, and the token from the endpoint file opens the API.
    std::string host = "Host: 127.0.0.1:" + p + "\r\n";
    std::string obs = raw_request(port, "GET /obs HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(status_line(obs), "HTTP/1.1 200 OK");
    EXPECT_NE(obs.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    std::string api =
        raw_request(port, "GET /api/state HTTP/1.1\r\n" + host + "Authorization: Bearer " +
                              credentials->token + "\r\n\r\n");
    EXPECT_EQ(Json::parse(body_of(api))["ok"], true);
}

TEST(BridgeStart, ReusesTheKeyAndTightensExistingModes) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    auto dir = home.path() / ".config/nimbalo/bridge";
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    home.write(".config/nimbalo/bridge/obs.key", "ABCDEF0123456789abcdef0123456789");
    ::chmod((dir / "obs.key").c_str(), 0644);
    std::string p = std::to_string(free_port());
    ScopedEnv port_env("NIMBALO_PORT", p.c_str());
    RecordingApp rec;
    auto state = std::make_shared<BridgeState>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_bridge_server(*rec.app, state));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(state->credentials()->obs_key, "ABCDEF0123456789abcdef0123456789");
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "obs.key"), 0600u);
}

TEST(BridgeStart, FailuresAreLoggedAndLeaveTheBridgeOff) {
    struct Case {
        const char* what;
        std::optional<std::string> obs_key;  // written before the start
        bool port_busy;
        bool home_set;
        std::string log;  // with {port} for the port
        bool endpoint_files;
    };
    const Case cases[] = {
        {"key with newline", "0123456789abcdef0123456789abcdef\n", false, true,
         "[nimbalo] 无法初始化桥接凭据: invalid OBS key\n", false},
        {"key too short", "0123", false, true, "[nimbalo] 无法初始化桥接凭据: invalid OBS key\n",
         false},
        {"every port busy", std::nullopt, true, true,
         "[nimbalo] OBS/MCP HTTP 服务启动失败：本地端口均被占用\n", false},
        {"no HOME", std::nullopt, false, false,
         "[nimbalo] 无法初始化桥接凭据: user profile unavailable\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        ScopedEnv home_env("HOME", c.home_set ? home.path().c_str() : nullptr);
        if (c.obs_key) home.write(".config/nimbalo/bridge/obs.key", *c.obs_key);
        // Holding the only candidate port on 127.0.0.1 makes every candidate busy.
        RunningBridge holder;
        std::string p = std::to_string(c.port_busy ? holder.port : free_port());
        ScopedEnv port_env("NIMBALO_PORT", p.c_str());
        RecordingApp rec;
        auto state = std::make_shared<BridgeState>();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(start_bridge_server(*rec.app, state));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
        EXPECT_FALSE(state->credentials());
        EXPECT_EQ(get_obs_url(*state), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(home.path() / ".config/nimbalo/bridge/mcp.json"));
        if (c.obs_key) {
            EXPECT_EQ(slurp(home.path() / ".config/nimbalo/bridge/obs.key"), *c.obs_key);
        }
    }
}

// A link in place of the key or of the bridge folder is never followed: the start fails, and the
// link's target keeps its mode and is not used as the key.
TEST(BridgeStart, LinksInPlaceOfTheKeyOrFolderAreRefused) {
    const std::string target_key = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        const char* link;    // made a link, relative to HOME
        const char* target;  // its target, relative to HOME
        bool target_is_dir;
    };
    const Case cases[] = {
        {"obs.key linked to another file", ".config/nimbalo/bridge/obs.key", "elsewhere/key", false},
        {"bridge folder linked to another folder", ".config/nimbalo/bridge", "elsewhere", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        ScopedEnv home_env("HOME", home.path().c_str());
        home.write("elsewhere/key", target_key);
        ::chmod((home.path() / "elsewhere").c_str(), 0755);
        ::chmod((home.path() / "elsewhere/key").c_str(), 0644);
        std::filesystem::create_directories(home.path() / ".config/nimbalo/bridge");
        std::filesystem::remove_all(home.path() / c.link);
        std::filesystem::create_symlink(home.path() / c.target, home.path() / c.link);
        std::string p = std::to_string(free_port());
        ScopedEnv port_env("NIMBALO_PORT", p.c_str());
        RecordingApp rec;
        auto state = std::make_shared<BridgeState>();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(start_bridge_server(*rec.app, state));
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(state->credentials());
        EXPECT_EQ(mode_of(home.path() / "elsewhere"), 0755u);
        EXPECT_EQ(mode_of(home.path() / "elsewhere/key"), 0644u);
        EXPECT_FALSE(std::filesystem::exists(home.path() / "elsewhere/mcp.json"));
    }
}

// Temporary endpoint files left by a killed start are removed at the next start; one that is
// still being written (just changed) is left alone.
TEST(BridgeStart, StaleTemporaryEndpointFilesAreRemoved) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    auto dir = home.path() / ".config/nimbalo/bridge";
    home.write(".config/nimbalo/bridge/.mcp.json.tmp-Ab12Cd", "{\"token\":\"SENTINEL\"}");
    home.write(".config/nimbalo/bridge/.mcp-27520.curl.tmp-x9Y8z7", "SENTINEL");
    home.write(".config/nimbalo/bridge/.mcp.curl.tmp-Fresh1", "SENTINEL");
    home.write(".config/nimbalo/bridge/notes.tmp-Keep12", "not ours");
    timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    for (const char* name : {".mcp.json.tmp-Ab12Cd", ".mcp-27520.curl.tmp-x9Y8z7", "notes.tmp-Keep12"})
        ::utimensat(AT_FDCWD, (dir / name).c_str(), old, 0);
    std::string p = std::to_string(free_port());
    ScopedEnv port_env("NIMBALO_PORT", p.c_str());
    RecordingApp rec;
    auto state = std::make_shared<BridgeState>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_bridge_server(*rec.app, state));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(dir / ".mcp.json.tmp-Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".mcp-27520.curl.tmp-x9Y8z7"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".mcp.curl.tmp-Fresh1"));
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.tmp-Keep12"));
}

// The usual soft limit of 1024 descriptors is raised towards the hard limit, so that the
// connections the server may keep waiting are not a few hundred.
TEST(BridgeStart, RaisesTheDescriptorLimitForWaitingConnections) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= 1024)
        GTEST_SKIP() << "the hard limit leaves no room";
    rlimit low = before;
    low.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    std::string p = std::to_string(free_port());
    ScopedEnv port_env("NIMBALO_PORT", p.c_str());
    RecordingApp rec;
    ::testing::internal::CaptureStderr();
    bool started = static_cast<bool>(start_bridge_server(*rec.app, std::make_shared<BridgeState>()));
    ::testing::internal::GetCapturedStderr();
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_TRUE(started);
    const rlim_t wanted =
        before.rlim_max == RLIM_INFINITY ? 16384 : std::min<rlim_t>(before.rlim_max, 16384);
    EXPECT_EQ(after.rlim_cur, wanted);
}

TEST(BridgeStart, McpConfigOmitsEnvOnTheFirstPort) {
    BridgeState state;
    Json config = Json::parse(get_mcp_config(state));
    EXPECT_FALSE(config["mcpServers"]["nimbalo"].contains("env"));
    std::string text = get_mcp_config(state);
    EXPECT_TRUE(
        text.starts_with("{\n  \"mcpServers\": {\n    \"nimbalo\": {\n      \"args\": [\n"
                         "        \"--mcp\"\n      ],\n      \"command\": \""))
        << text;
    EXPECT_FALSE(text.ends_with("\n"));
}

}  // namespace
}  // namespace nimbalo::bridge
