// The updater against HTTPS servers on loopback: a test CA, a test signing key and the routes of
// the servers in the updater's settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "build_paths.hpp"
#include "common/process.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "updater/recorded_effects.hpp"
#include "updater/release_fixtures.hpp"

extern char** environ;

namespace nimbalo::updater {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::TarEntry;

// The release server of the updater suites.
const std::string kServer = NIMBALO_SOURCE_DIR "/tests/e2e/support/release-server.py";

const std::vector<std::string> kHosts = {"download.test", "mirror-a.test", "mirror-b.test",
                                         "github.test"};
const std::string kGitHubManifest =
    "github.test/nimbalo-dev/nimbalo/releases/latest/download/latest.json";
const std::string kOfficialManifest = "download.test/latest/latest.json";
const std::string kMirrorAManifest = "mirror-a.test/https://" + kGitHubManifest;
const std::string kOfficialArchive = "download.test/releases/v1.7.0/nimbalo-1.7.0.tar.gz";
const std::string kTwin =
    "github.test/nimbalo-dev/nimbalo/releases/download/v1.7.0/nimbalo-1.7.0.tar.gz";
const std::string kComment = testing::release_comment("1.7.0");

class LoopbackRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!find_on_path("openssl") || !find_on_path("python3"))
            GTEST_SKIP() << "openssl and python3 are needed for the loopback servers";
        make_certificates();
        start_server();
        ASSERT_GT(port_, 0);
        app_dir_ = tmp_ / "apps";
        fs::create_directories(app_dir_);
        appimage_ = tmp_.write("apps/Nimbalo.AppImage", "old version");
        fs::create_directories(tmp_ / "tmp");
        program_ = ProgramFile{appimage_, true};
        ::setenv("TMPDIR", (tmp_ / "tmp").c_str(), 1);
        ::unsetenv("NIMBALO_UPDATE_MIRROR");
        ::unsetenv("TAPPIX_UPDATE_MIRROR");
    }
    void TearDown() override {
        running_.stop();
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unsetenv("TMPDIR");
    }

    void make_certificates() {
        const std::string d = tmp_.path().string();
        std::string san = "subjectAltName=";
        for (const auto& h : kHosts) san += (san.back() == '=' ? "DNS:" : ",DNS:") + h;
        tmp_.write("san.cnf", san + "\n");
        const std::vector<std::vector<std::string>> steps = {
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
             "/CN=Nimbalo Test CA"},
            {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=download.test"},
            {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
             d + "/san.cnf"},
        };
        ProcessOptions options;
        options.timeout = std::chrono::seconds(60);
        for (const auto& argv : steps) {
            auto done = run_process(argv, options);
            ASSERT_TRUE(done && done->exit_code == 0)
                << argv[1] << ": " << (done ? done->err : done.error());
        }
    }

    void start_server() {
        table_ = tmp_ / "routes.json";
        serve({});
        int out[2], in[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        stdin_ = in[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        std::vector<std::string> argv = {"python3", kServer, (tmp_ / "server.pem").string(),
                                         (tmp_ / "server.key").string(), table_.string()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        ASSERT_EQ(spawned, 0);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
    }

    // The routes the server answers, by "<host><path>".
    void serve(const Json& table) {
        const fs::path next = table_.string() + ".next";
        std::ofstream(next) << table.dump();
        fs::rename(next, table_);
    }

    // The updater of this fixture: its routes, CA and key, and the program file `program_`.
    void start_app(const std::string& pubkey) {
        auto context = config::build_app_context();
        ASSERT_TRUE(context.has_value());
        auto service = make_updater_service(*context);
        ASSERT_TRUE(service.has_value()) << service.error();
        service->settings.official_origin = "https://download.test";
        service->settings.github_origin = "https://github.test/";
        service->settings.release_repo = "nimbalo-dev/nimbalo";
        service->settings.mirror_prefixes = {"https://mirror-a.test/", "https://mirror-b.test/"};
        service->settings.pubkey = pubkey;
        FetchOptions options{"Nimbalo/test", (tmp_ / "ca.pem").string(), {}};
        for (const auto& h : kHosts)
            options.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(port_));
        service->fetcher = make_curl_fetcher(std::move(options));
        service->program = [program = program_] { return std::optional(program); };
        effects_.attach(*service);
        register_update_check_commands(running_.app(), std::move(*service));
        register_install_commands(running_.app());
        running_.start();
    }

    // A manifest for the archive at `url` with `signature`.
    fs::path manifest(const std::string& url, const std::string& signature,
                      const std::string& name = "latest.json") {
        Json m = {{"version", "1.7.0"},
                  {"notes", "- 更快的镜像"},
                  {"pub_date", "2026-12-01T00:00:00Z"},
                  {"platforms",
                   {{std::string(platform_key()), {{"url", url}, {"signature", signature}}}}}};
        return tmp_.write(name, m.dump());
    }
    fs::path file(const std::string& name, const std::string& bytes) {
        return tmp_.write(name, bytes);
    }
    // The same answer on every download candidate of the official archive.
    static Json on_every_candidate(const Json& answer) {
        const std::string twin = "https://" + kTwin;
        return Json{{kOfficialArchive, answer},
                    {"mirror-a.test/" + twin, answer},
                    {"mirror-b.test/" + twin, answer},
                    {kTwin, answer}};
    }

    Json call(const std::string& name) {
        auto reply = running_.invoke(name).reply;
        return reply ? *reply : Json{{"rejected", reply.error()}};
    }
    // The `update-progress` payloads, once the main thread has sent one of `final_phase`.
    std::vector<Json> progress(const std::string& final_phase) {
        std::vector<Json> out;
        for (int i = 0; i < 1000; ++i) {
            out.clear();
            for (const auto& e : running_.backend().events())
                if (e.event == "update-progress") out.push_back(e.payload);
            if (!out.empty() && out.back()["phase"] == final_phase) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    std::vector<std::vector<std::string>> started() { return effects_.started(); }
    bool wait_for_exit() { return effects_.wait_for_exit(); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testing::TempDir tmp_;
    fs::path table_, app_dir_, appimage_;
    ProgramFile program_;
    pid_t pid_ = -1;
    int stdin_ = -1;  // the server's standard input
    int port_ = 0;
    testing::RecordedEffects effects_;  // outlives the app's delayed exit
    testing::RunningApp running_;
    testing::SigningKey key_;
};

const std::string kNewAppImage = "#!/bin/sh\necho new version\n";

TEST_F(LoopbackRelease, ManifestOnTheSecondRouteThenAnInPlaceInstallWithoutContentLength) {
    const std::string archive = testing::make_tar_gz(
        {{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewAppImage, 0644}});
    // the official server has neither the manifest nor the archive; mirror A has both
    serve(
        {{kMirrorAManifest,
          {{"file",
            manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment)).string()}}},
         {"mirror-a.test/https://" + kTwin,
          {{"file", file("a.tar.gz", archive).string()}, {"length", false}}}});
    start_app(key_.public_key_config());

    Json info = call("check_for_update");
    EXPECT_EQ(info, (Json{{"available", true},
                          {"current", "1.6.11"},
                          {"version", "1.7.0"},
                          {"notes", "- 更快的镜像"},
                          {"source", "镜像加速"},
                          {"message", "发现新版本 v1.7.0"}}));

    EXPECT_EQ(call("install_update"), Json(nullptr));
    EXPECT_EQ(read(appimage_), kNewAppImage);
    EXPECT_NE(fs::status(appimage_).permissions() & fs::perms::owner_exec, fs::perms::none);
    // nothing is left beside the installed copy
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1);

    const auto events = progress("restarting");
    ASSERT_GE(events.size(), 4u);
    const Json chunk = events.front();
    EXPECT_EQ(chunk["phase"], "downloading");
    EXPECT_EQ(chunk["total"], nullptr);  // no Content-Length
    EXPECT_EQ(chunk["percent"], nullptr);
    EXPECT_GT(chunk["downloaded"].get<std::uint64_t>(), 0u);
    const std::vector<Json> tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (std::vector<Json>{{{"phase", "downloading"},
                                        {"downloaded", 0},
                                        {"total", nullptr},
                                        {"percent", 100},
                                        {"finished", false}},
                                       {{"phase", "installing"},
                                        {"downloaded", 0},
                                        {"total", nullptr},
                                        {"percent", 100},
                                        {"finished", false}},
                                       {{"phase", "restarting"},
                                        {"downloaded", 0},
                                        {"total", nullptr},
                                        {"percent", 100},
                                        {"finished", true}}}));
    EXPECT_EQ(started(),
              (std::vector<std::vector<std::string>>{
                  {"/bin/sh", "-c", "sleep 0.55; exec \"$1\"", "_", appimage_.string()}}));
    EXPECT_TRUE(wait_for_exit());
    Json snapshot = call("get_updater_snapshot");
    EXPECT_EQ(snapshot["installing"], false);
    EXPECT_EQ(snapshot["phase"], "restarting");
    EXPECT_EQ(snapshot["percent"], 100);
}

TEST_F(LoopbackRelease, AStalledRouteIsPassedAfterItsTimeOut) {
    const std::string archive = testing::make_tar_gz({{"x.AppImage", TarEntry::File, "x"}});
    serve({{kOfficialManifest, {{"stall", true}}},
           {kMirrorAManifest,
            {{"file", manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment))
                          .string()}}}});
    start_app(key_.public_key_config());
    Json info = call("check_for_update");
    EXPECT_EQ(info["available"], true);
    EXPECT_EQ(info["source"], "镜像加速");
}

TEST_F(LoopbackRelease, NoAnswerIsNeverUpToDateAndARedirectToHttpIsRefused) {
    const std::string archive = testing::make_tar_gz({{"x.AppImage", TarEntry::File, "x"}});
    const fs::path good =
        manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment));
    start_app(key_.public_key_config());
    const struct Case {
        const char* what;
        Json table;
        Json available;
        Json source;
        const char* message;
    } cases[] = {
        {"every route answers 404", Json::object(), false, nullptr,
         "已是最新版本（暂无线上更新包）"},
        {"the official manifest redirects to http, the rest is missing",
         {{kOfficialManifest,
           {{"status", 302}, {"location", "http://download.test/latest/latest.json"}}}},
         false,
         nullptr,
         "无法连接更新服务器，请检查网络"},
        {"a redirect within https is followed",
         {{kOfficialManifest,
           {{"status", 302},
            {"location",
             "https://github.test/nimbalo-dev/nimbalo/releases/latest/download/latest.json"}}},
          {kGitHubManifest, {{"file", good.string()}}}},
         true,
         "官方专线",
         "发现新版本 v1.7.0"},
    };
    for (const auto& c : cases) {
        serve(c.table);
        Json info = call("check_for_update");
        EXPECT_EQ(info["available"], c.available) << c.what;
        EXPECT_EQ(info["source"], c.source) << c.what;
        EXPECT_EQ(info["message"], c.message) << c.what;
    }
}

TEST_F(LoopbackRelease, ATamperedArchiveOrAForeignKeyInstallsNothingAndTheReleaseStaysPending) {
    const std::string archive =
        testing::make_tar_gz({{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewAppImage}});
    std::string tampered = archive;
    tampered[tampered.size() / 2] ^= 0x01;
    testing::SigningKey foreign("otherkey");
    const std::string signature = key_.sign(archive, true, kComment);
    auto everywhere = [&](const fs::path& bytes) {
        return on_every_candidate({{"file", bytes.string()}});
    };
    const struct Case {
        const char* what;
        std::string served;
        std::string signature;
    } cases[] = {
        {"signed by another key", archive, foreign.sign(archive, true, kComment)},
        {"one flipped byte", tampered, signature},  // last: its release stays pending below
    };
    start_app(key_.public_key_config());
    for (const auto& c : cases) {
        Json table = everywhere(file("served.tar.gz", c.served));
        table[kOfficialManifest] = {
            {"file", manifest("https://" + kOfficialArchive, c.signature).string()}};
        serve(table);
        ASSERT_EQ(call("check_for_update")["available"], true) << c.what;
        Json reply = call("install_update");
        ASSERT_TRUE(reply.contains("rejected")) << c.what;
        EXPECT_TRUE(reply["rejected"].get<std::string>().starts_with(
            "安装包下载或校验失败: signature check failed"))
            << c.what << ": " << reply;
        EXPECT_EQ(read(appimage_), "old version") << c.what;
        Json snapshot = call("get_updater_snapshot");
        EXPECT_EQ(snapshot["installing"], false) << c.what;
        EXPECT_EQ(snapshot["phase"], nullptr) << c.what;
    }
    EXPECT_TRUE(started().empty());
    // the release found before is still pending: once the servers hold the signed archive, the
    // installation needs no new check
    Json table = everywhere(file("good.tar.gz", archive));
    table[kOfficialManifest] = {{"status", 500}};
    serve(table);
    EXPECT_EQ(call("install_update"), Json(nullptr));
    EXPECT_EQ(read(appimage_), kNewAppImage);
    EXPECT_TRUE(wait_for_exit());
}

TEST_F(LoopbackRelease, AnAnnouncedLengthAboveTheCapIsRefusedBeforeTheBodyIsRead) {
    const std::string archive =
        testing::make_tar_gz({{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewAppImage}});
    Json table = on_every_candidate({{"file", file("big.bin", std::string(1 << 20, 'x')).string()},
                                     {"length", kMaxDownloadBytes + 1}});
    table[kOfficialManifest] = {
        {"file",
         manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment)).string()}};
    serve(table);
    start_app(key_.public_key_config());
    Json reply = call("install_update");
    EXPECT_EQ(reply, (Json{{"rejected", "安装包下载或校验失败: download larger than " +
                                            std::to_string(kMaxDownloadBytes) + " bytes"}}));
    running_.on_main([] {});
    for (const auto& e : running_.backend().events())
        EXPECT_NE(e.event, "update-progress") << e.payload;  // no chunk of a body was taken
    EXPECT_EQ(read(appimage_), "old version");
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(tmp_ / "tmp"));
}

TEST_F(LoopbackRelease, AnArchiveEscapingItsFolderIsRefusedInPlaceAndForTheUser) {
    const std::string archive =
        testing::make_tar_gz({{"Nimbalo.AppImage", TarEntry::File, kNewAppImage},
                              {"../escape.txt", TarEntry::File, "x"}});
    serve(
        {{kOfficialManifest,
          {{"file",
            manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment)).string()}}},
         {kOfficialArchive, {{"file", file("escape.tar.gz", archive).string()}}}});
    start_app(key_.public_key_config());
    Json reply = call("install_update");  // nothing pending: it checks by itself
    EXPECT_EQ(reply, (Json{{"rejected", "更新包中有应用程序以外的内容: ../escape.txt"}}));
    EXPECT_EQ(read(appimage_), "old version");
    EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(tmp_ / "apps" / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(tmp_ / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir_), fs::directory_iterator()), 1);
    EXPECT_TRUE(started().empty());
    EXPECT_EQ(effects_.exits(), 0);
}

TEST_F(LoopbackRelease, WithoutAWritablePlaceTheFilesAreUnpackedPrivatelyAndOpened) {
    program_ = ProgramFile{tmp_ / "missing" / "Nimbalo.AppImage", true};
    const std::string archive =
        testing::make_tar_gz({{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewAppImage}});
    serve(
        {{kOfficialManifest,
          {{"file",
            manifest("https://" + kOfficialArchive, key_.sign(archive, true, kComment)).string()}}},
         {kOfficialArchive, {{"file", file("a.tar.gz", archive).string()}}}});
    start_app(key_.public_key_config());
    EXPECT_EQ(call("install_update"), Json(nullptr));
    EXPECT_TRUE(started().empty());
    auto opened = effects_.opened();
    ASSERT_EQ(opened.size(), 1u);
    const fs::path folder = opened[0];
    EXPECT_EQ(folder.parent_path(), tmp_ / "tmp");
    EXPECT_TRUE(folder.filename().string().starts_with("nimbalo-update-v1.7.0-"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(read(folder / "Nimbalo-1.7.0-x86_64.AppImage"), kNewAppImage);
    // while the folder is being shown the window never announces a replacement in place
    const auto events = progress("opened");
    auto count = [&](const char* phase) {
        return std::ranges::count_if(events, [&](const Json& e) { return e["phase"] == phase; });
    };
    EXPECT_EQ(count("installing"), 0);
    EXPECT_EQ(count("opening"), 1);
    EXPECT_EQ(events.back(), (Json{{"phase", "opened"},
                                               {"downloaded", 0},
                                               {"total", nullptr},
                                               {"percent", 100},
                                               {"finished", true}}));
    EXPECT_TRUE(wait_for_exit());
}

}  // namespace
}  // namespace nimbalo::updater
