#include "updater/check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "support/running_app.hpp"
#include "updater/table_fetcher.hpp"

namespace nimbalo::updater {
namespace {

using shell::Json;

const std::string kOfficialUrl = "https://dl.example.com/latest/latest.json";
const std::string kGitHubUrl = "https://github.com/owner/app/releases/latest/download/latest.json";
const std::string kMirrorA = "https://mirror-a.example/" + kGitHubUrl;

std::string manifest(std::string_view v, std::string_view url = "https://dl.example.com/a.tar.gz") {
    return R"({"version":")" + std::string(v) + R"(","notes":"- <b>fix</b>","platforms":{")" +
           std::string(platform_key()) + R"(":{"url":")" + std::string(url) +
           R"(","signature":"sig"}}})";
}

TEST(UpdateCheckMessage, ChosenFromTheFailure) {
    struct Row {
        ManifestFailure failure;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{"Operation timed out after 3000 ms", true, false}, "连接更新服务器超时，请稍后重试"},
        {{"Connection TIMEOUT", false, false}, "连接更新服务器超时，请稍后重试"},
        {{"HTTP status 404 timeout", false, true}, "连接更新服务器超时，请稍后重试"},
        {{"HTTP status 404", false, true}, "已是最新版本（暂无线上更新包）"},
        // a network failure is never "up to date", whatever its words
        {{"Could not fetch: release server not found (404)", false, false},
         "无法连接更新服务器，请检查网络"},
        {{"Connection refused", false, false}, "无法连接更新服务器，请检查网络"},
        {{"更新器初始化失败", false, false}, "无法连接更新服务器，请检查网络"},
        // a server answered, with a manifest that is no good: the other routes' failures aside
        {{"Operation timed out", true, false, true},
         "检查更新失败：服务器返回的更新信息无效，请稍后重试"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(check_failure_message(r.failure), r.expected) << r.failure.text;
}

class UpdateCheckCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("NIMBALO_UPDATE_MIRROR");
        ::unsetenv("TAPPIX_UPDATE_MIRROR");
        config::UpdaterSettings s;
        s.official_origin = "https://dl.example.com";
        s.github_origin = "https://github.com/";
        s.release_repo = "owner/app";
        s.mirror_prefixes = {"https://mirror-a.example/"};
        fetcher = std::make_shared<testing::TableFetcher>();
        register_update_check_commands(running.app(),
                                       {s, config::parse_semver("1.6.11").value(), fetcher, {}, {}});
        running.start();
    }
    Json call(const char* name) {
        auto reply = running.invoke(name).reply;
        return reply ? *reply : Json("failed: " + reply.error().dump());
    }
    // The payload of the `update-status` event, once the main thread has sent it.
    Json sent_status() {
        for (int i = 0; i < 1000; ++i) {
            for (const auto& e : running.backend().events())
                if (e.event == "update-status") return e.payload;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "no update-status within 10 s";
    }
    std::shared_ptr<testing::TableFetcher> fetcher;
    testing::RunningApp running;
};

TEST_F(UpdateCheckCommands, OutcomesAreRepliedSentAndKept) {
    const Json no_info = nullptr;
    EXPECT_EQ(call("get_updater_snapshot"), (Json{{"current", "1.6.11"},
                                                  {"info", no_info},
                                                  {"installing", false},
                                                  {"phase", nullptr},
                                                  {"percent", nullptr},
                                                  {"auto_check", false}}));

    const Json found = {{"available", true},    {"current", "1.6.11"},
                        {"version", "1.7.0"},   {"notes", "- <b>fix</b>"},
                        {"source", "镜像加速"}, {"message", "发现新版本 v1.7.0"}};
    const Json none = {{"available", false}, {"current", "1.6.11"},  {"version", nullptr},
                       {"notes", nullptr},   {"source", "官方专线"}, {"message", "已是最新版本"}};
    const Json unreachable = {{"available", false}, {"current", "1.6.11"},
                              {"version", nullptr}, {"notes", nullptr},
                              {"source", nullptr},  {"message", "无法连接更新服务器，请检查网络"}};
    const Json unpublished = {{"available", false}, {"current", "1.6.11"},
                              {"version", nullptr}, {"notes", nullptr},
                              {"source", nullptr},  {"message", "已是最新版本（暂无线上更新包）"}};
    using Answers = std::map<std::string, testing::TableFetcher::Answer>;
    struct Row {
        const char* what;
        Answers answers;
        Json expected;
        bool release_kept;
    };
    const std::vector<Row> rows = {
        {"found on the mirror",
         {{kOfficialUrl, FetchResponse{404, ""}},
          {kMirrorA, FetchResponse{200, manifest("1.7.0")}}},
         found,
         true},
        {"no route reachable: the earlier release stays", {}, unreachable, true},
        {"nothing published anywhere",
         {{kOfficialUrl, FetchResponse{404, ""}},
          {kMirrorA, FetchResponse{404, ""}},
          {kGitHubUrl, FetchResponse{404, ""}}},
         unpublished,
         true},
        {"official says up to date: the release is dropped",
         {{kOfficialUrl, FetchResponse{200, manifest("1.6.11")}}},
         none,
         false},
    };
    for (const auto& r : rows) {
        fetcher->set(r.answers);
        running.backend().clear_events();
        EXPECT_EQ(call("check_for_update"), r.expected) << r.what;
        EXPECT_EQ(sent_status(), r.expected) << r.what;
        EXPECT_EQ(call("get_updater_snapshot")["info"], r.expected) << r.what;
        auto pending = running.app().state<PendingUpdate>();
        std::lock_guard lock(pending->mutex);
        EXPECT_EQ(pending->found_update.has_value(), r.release_kept) << r.what;
    }
}

TEST_F(UpdateCheckCommands, AManifestReceivedButInvalidIsSaidToBeInvalidNotUnreachable) {
    const Json invalid = {{"available", false}, {"current", "1.6.11"}, {"version", nullptr},
                          {"notes", nullptr},   {"source", nullptr},
                          {"message", "检查更新失败：服务器返回的更新信息无效，请稍后重试"}};
    const struct Row {
        const char* what;
        std::string body;
    } rows[] = {
        {"an http download URL", manifest("1.7.0", "http://dl.example.com/a.tar.gz")},
        {"a version with a v", manifest("v1.7.0")},
        {"a version of two numbers", manifest("1.7")},
        {"not JSON", "<html>sign in to the hotel network</html>"},
    };
    for (const Row& r : rows) {
        // the official server answers with it; the other routes are unreachable
        fetcher->set({{kOfficialUrl, FetchResponse{200, r.body}}});
        EXPECT_EQ(call("check_for_update"), invalid) << r.what;
    }
}

}  // namespace
}  // namespace nimbalo::updater
