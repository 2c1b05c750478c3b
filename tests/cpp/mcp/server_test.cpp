#include "mcp/server.hpp"

#include <gtest/gtest.h>

#include "bridge/bridge_support.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::mcp {
namespace {

using nimbalo::testing::ScopedEnv;
using nimbalo::testing::TempDir;

std::string answer(std::string_view line) {
    auto reply = handle_mcp_request(line);
    return reply ? to_compact(*reply) : "<none>";
}

TEST(McpServer, RequestLineTable) {
    TempDir home;  // no endpoint files: no application is running
    ScopedEnv home_env("HOME", home.path().c_str());
    ScopedEnv port_env("NIMBALO_PORT", nullptr);
    struct Case {
        const char* line;
        std::string reply;  // "<none>": nothing is written
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","method":"ping"})", "<none>"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
         R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1,"method":"notifications/initialized"})", "<none>"},
        {R"([{"id":1,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported"},"id":null,"jsonrpc":"2.0"})"},
        {"[]",
         R"({"error":{"code":-32600,"message":"Invalid Request: batches are not supported"},"id":null,"jsonrpc":"2.0"})"},
        {"null",
         R"({"error":{"code":-32600,"message":"Invalid Request: not an object"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":"a","method":"tools/List"})",
         R"({"error":{"code":-32601,"message":"Method not found: tools/List"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"id":{"x":1},"method":5})",
         R"({"error":{"code":-32601,"message":"Method not found: "},"id":{"x":1},"jsonrpc":"2.0"})"},
        {R"({"id":2,"method":"tools/call","params":{"name":""}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"id":3,"method":"tools/call","params":{"name":5}})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"tools/call","params":[1]})",
         R"({"error":{"code":-32602,"message":"Missing tool name"},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"tools/call","params":{"name":"pet_say","arguments":{"text":"hi"}}})",
         R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Launch Nimbalo to initialize its local bridge","type":"text"}],"isError":true}})"},
        {R"({"id":6,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         R"({"id":6,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"nimbalo","version":"1.6.11"}}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.line), c.reply) << c.line;
}

TEST(McpServer, ParseErrorsAnswerWithNullId) {
    for (const char* line : {"{", R"({"id":1} x)", "\xff", R"({"id":1,"method":"ping"}{})"}) {
        auto reply = handle_mcp_request(line);
        ASSERT_TRUE(reply) << line;
        EXPECT_EQ((*reply)["error"]["code"], -32700);
        EXPECT_TRUE((*reply)["error"]["message"].get<std::string>().starts_with("Parse error: "));
        EXPECT_TRUE((*reply)["id"].is_null());
    }
}

TEST(McpServer, ToolListIsTheSevenToolsInOrder) {
    Json tools = mcp_tool_list();
    std::vector<std::string> names;
    for (const Json& t : tools) names.push_back(t["name"]);
    EXPECT_EQ(names,
              (std::vector<std::string>{"get_pet_state", "pet_say", "pet_react", "set_ai_progress",
                                        "switch_skin", "set_privacy_shield", "get_ai_quotas"}));
    EXPECT_EQ(to_compact(tools[0]["inputSchema"]),
              R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(to_compact(tools[5]["inputSchema"]),
              R"({"additionalProperties":false,"properties":{"enabled":{"type":"boolean"},)"
              R"("mode":{"default":"shield","enum":["shield","privacy"],"type":"string"}},)"
              R"("required":["enabled"],"type":"object"})");
    EXPECT_EQ(to_compact(tools[1]["inputSchema"]["properties"]["duration_ms"]),
              R"({"description":"How long to display the bubble in milliseconds.",)"
              R"("maximum":15000,"minimum":1500,"type":"integer"})");
    EXPECT_EQ(tools[3]["inputSchema"]["required"], Json::array({"id", "state"}));
}

TEST(McpServer, ToolCallsReachTheBridgeAndComeBackPrettyPrinted) {
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    bridge::testing::RunningBridge live;
    std::string port = std::to_string(live.port);
    home.write(".config/nimbalo/bridge/mcp-" + port + ".json",
               "{\"port\":" + port + ",\"token\":\"" + bridge::testing::kToken + "\"}");
    ScopedEnv port_env("NIMBALO_PORT", port.c_str());

    auto reply = handle_mcp_request(
        R"({"id":7,"method":"tools/call","params":{"name":"switch_skin","arguments":{"skin":"cat"}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(to_compact(*reply),
              R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"ok\": true,\n  )"
              R"(\"skin\": \"cat\"\n}","type":"text"}],"isError":false}})");

    reply = handle_mcp_request(R"({"id":8,"method":"tools/call","params":{"name":"pet_dance"}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], true);
    EXPECT_EQ((*reply)["result"]["content"][0]["text"], "unknown tool: pet_dance");

    // Without "arguments" the bridge gets an empty object; the quota board of the empty home
    // answers.
    ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
    reply =
        handle_mcp_request(R"({"id":9,"method":"tools/call","params":{"name":"get_ai_quotas"}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], false);
    Json summary = Json::parse((*reply)["result"]["content"][0]["text"].get<std::string>());
    EXPECT_EQ(summary["ok"], true);
    EXPECT_EQ(summary["items"], Json::array());
}

}  // namespace
}  // namespace nimbalo::mcp
