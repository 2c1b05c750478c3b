// The executable's two modes and the line framing of the --mcp mode, run as a child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "build_paths.hpp"
#include "common/json.hpp"
#include "support/subprocess.hpp"

namespace nimbalo {
namespace {

using namespace std::chrono_literals;
using testing::run_with_input;

std::string request(int id) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"nimbalo/none"})";
}
const std::string kNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out.substr(start, nl - start));
    if (start < out.size()) lines.push_back(out.substr(start) + "<no newline>");
    return lines;
}

TEST(McpLineLoop, FramesOneCompactLinePerRequest) {
    struct Case {
        const char* what;
        std::string in;
        std::vector<Json> ids;  // the reply lines expected, by request id (null: an error)
    };
    const std::vector<Case> cases = {
        {"one request", request(1) + "\n", {1}},
        {"CR LF line ends", request(1) + "\r\n" + request(2) + "\r\n", {1, 2}},
        {"last line without a line end", request(1) + "\n" + request(2), {1, 2}},
        {"last line with only CR", request(3) + "\r", {3}},
        {"blank lines give nothing", "\r\n\n   \n\t\v\f\n" + request(1) + "\n\n", {1}},
        {"Unicode white space is trimmed",
         "\u3000\u00a0" + request(1) + "\u2003\u202f\n\u2028\u205f\n",
         {1}},
        {"notification gives nothing", kNotification + "\n" + request(2) + "\n", {2}},
        {"invalid UTF-8 is answered and the loop goes on",
         request(1) + "\n\xff\xfe\n" + request(2) + "\n",
         {1, nullptr, 2}},
        {"lone surrogate is answered and the loop goes on",
         request(1) + "\n\xed\xa0\x80\n" + request(2) + "\n",
         {1, nullptr, 2}},
        {"only one CR is removed, the rest is white space", request(4) + "\r\r\n", {4}},
        {"empty input", "", {}},
        {"many requests in one write",
         [] {
             std::string s;
             for (int i = 1; i <= 300; ++i) s += request(i) + "\n";
             return s;
         }(),
         [] {
             std::vector<Json> ids;
             for (int i = 1; i <= 300; ++i) ids.push_back(i);
             return ids;
         }()},
    };
    for (const auto& c : cases) {
        auto done = run_with_input({NIMBALO_BINARY, "--mcp"}, c.in, 10s);
        EXPECT_FALSE(done.timed_out) << c.what;
        EXPECT_EQ(done.exit_code, 0) << c.what;
        auto lines = lines_of(done.out);
        ASSERT_EQ(lines.size(), c.ids.size()) << c.what << "\n" << done.out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Json reply = Json::parse(lines[i], nullptr, false);
            ASSERT_TRUE(reply.is_object()) << c.what << ": " << lines[i];
            EXPECT_EQ(reply.dump(), lines[i]) << c.what << ": not compact";
            EXPECT_EQ(reply["jsonrpc"], "2.0") << c.what;
            EXPECT_EQ(reply["id"], c.ids[i]) << c.what;
        }
    }
}

// Hostile lines: each gets one error reply with a null id, nothing of the input comes back, and
// the request after it is still answered.
TEST(McpLineLoop, HostileLinesAreAnsweredWithoutEchoAndServingGoesOn) {
    const std::string marker = "SENTINEL-7f3a";
    auto nested = [&](std::size_t depth, std::string_view inner) {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    struct Case {
        const char* what;
        std::string line;
        int code;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8", "\xc3\x28" + marker, -32700},
        {"id nested 100,000 deep",
         R"({"jsonrpc":"2.0","id":)" + nested(100000, "\"" + marker + "\"") +
             R"(,"method":"ping"})",
         -32700},
        {"params nested 10,000 deep",
         R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":)" +
             nested(10000, "\"" + marker + "\"") + "}",
         -32700},
        {"tool arguments nested 40,000 deep",
         R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"pet_say","arguments":)" +
             nested(40000, "\"" + marker + "\"") + "}}",
         -32700},
        {"line over the length cap", "{\"x\":\"" + marker + std::string(3 << 20, 'a') + "\"}",
         -32700},
        {"not JSON", marker + " {", -32700},
        {"empty batch", "[]", -32600},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600},
        {"number", "5", -32600},
        {"null", "null", -32600},
        {"string", "\"" + marker + "\"", -32600},
    };
    for (const auto& c : cases) {
        auto done =
            run_with_input({NIMBALO_BINARY, "--mcp"}, c.line + "\n" + request(9) + "\n", 30s);
        EXPECT_FALSE(done.timed_out) << c.what;
        EXPECT_EQ(done.exit_code, 0) << c.what;
        EXPECT_EQ(done.out.find(marker), std::string::npos) << c.what << ": input echoed";
        EXPECT_LT(done.out.size(), 4096u) << c.what;
        auto lines = lines_of(done.out);
        ASSERT_EQ(lines.size(), 2u) << c.what << "\n" << done.out.substr(0, 512);
        Json error = Json::parse(lines[0], nullptr, false);
        EXPECT_EQ(error["error"]["code"], c.code) << c.what << ": " << lines[0];
        EXPECT_TRUE(error["id"].is_null()) << c.what;
        Json next = Json::parse(lines[1], nullptr, false);
        EXPECT_EQ(next["id"], 9) << c.what << ": the loop stopped serving";
    }
}

TEST(ProcessEntry, OnlyTheExactMcpArgumentSwitchesMode) {
    // Any other argument (here refused as an unknown option) never answers on stdout. The
    // server mode answers at once, so a second without a reply tells the modes apart.
    auto home =
        std::filesystem::temp_directory_path() / ("nimbalo-entry-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::vector<std::string> env = {"HOME=" + home.string(), "DISPLAY"};
    struct Case {
        std::vector<std::string> args;
        bool mcp;
    };
    const std::vector<Case> cases = {
        {{"--mcp"}, true},          {{"--autostart", "x", "--mcp"}, true},
        {{"--mcp", "--mcp"}, true}, {{"--MCP"}, false},
        {{"--mcp=1"}, false},       {{"--mcp "}, false},
        {{"-mcp"}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {NIMBALO_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto done = run_with_input(argv, request(5) + "\n", c.mcp ? 30s : 2s, env);
        std::string what = c.args.back();
        if (c.mcp) {
            EXPECT_EQ(done.exit_code, 0) << what;
            EXPECT_EQ(lines_of(done.out).size(), 1u) << what;
        } else {
            EXPECT_EQ(done.out, "") << what;
        }
    }
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace nimbalo
