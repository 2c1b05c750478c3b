#include "updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/running_app.hpp"
#include "support/temp_dir.hpp"
#include "updater/recorded_effects.hpp"
#include "updater/release_fixtures.hpp"
#include "updater/table_fetcher.hpp"

namespace nimbalo::updater {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::TarEntry;

const std::string kArchiveUrl = "https://download.test/releases/v1.7.0/nimbalo-1.7.0.tar.gz";
const std::string kNewProgram = "#!/bin/sh\necho new version\n";

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every name in the folder and below it, with the contents of the files.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string name = e.path().lexically_relative(folder).string();
        out[name] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                    : e.is_regular_file() ? read(e.path())
                                          : "<folder>";
    }
    return out;
}

// The installation on the headless backend, with the program file `bin/<name>` in a folder it
// shares with other files, a fake network and recorded starts and exits.
class Installer {
  public:
    explicit Installer(bool appimage = false) : appimage_(appimage) {
        program_ = tmp_.write(appimage ? "bin/Nimbalo.AppImage" : "bin/nimbalo", "old program");
        fs::permissions(program_, fs::perms(0750));
        tmp_.write("bin/other-tool", "not ours");
        tmp_.write("bin/.hidden", "not ours either");
        tmp_.write("bin/lib/helper.so", "a library");
        fs::create_symlink("other-tool", tmp_ / "bin/tool-link");
        fs::create_directories(tmp_ / "tmp");

        UpdaterService service{{}, config::parse_semver("1.6.11").value(), fetcher_, {}, {}};
        service.settings.official_origin = "https://download.test";
        service.settings.github_origin = "https://github.test/";
        service.settings.release_repo = "nimbalo-dev/nimbalo";
        service.settings.pubkey = key_.public_key_config();
        effects_.attach(service);
        service.program = [this] { return std::optional(ProgramFile{program_, appimage_}); };
        running_.app().manage(pending_);
        running_.app().manage(std::make_shared<UpdaterService>(std::move(service)));
        register_install_commands(running_.app());
        running_.start();
    }
    ~Installer() { running_.stop(); }

    // Offers `version`, whose archive `bytes` is signed as the archive of `comment_version`
    // (by default the same version).
    void offer(const std::string& version, const std::string& bytes,
               const std::string& comment_version = {}, std::size_t chunk = 64 * 1024) {
        offer_signed(version, bytes,
                     testing::release_comment(comment_version.empty() ? version : comment_version),
                     chunk);
    }
    void offer_signed(const std::string& version, const std::string& bytes,
                      const std::string& comment, std::size_t chunk = 64 * 1024) {
        fetcher_->serve_file(kArchiveUrl, bytes, chunk);
        std::lock_guard lock(pending_->mutex);
        pending_->found_update =
            FoundUpdate{ReleaseManifest{config::parse_semver(version).value(), std::nullopt,
                                        kArchiveUrl, key_.sign(bytes, true, comment)},
                        UpdateRoute::official()};
    }

    shell::Reply install() {
        running_.on_main([] {});  // what an earlier installation sent is recorded, then dropped
        running_.backend().clear_events();
        return running_.invoke("install_update").reply;
    }
    // The update-failed payloads sent since the last install().
    std::vector<Json> failures() {
        running_.on_main([] {});
        std::vector<Json> out;
        for (const auto& e : running_.backend().events())
            if (e.event == "update-failed") out.push_back(e.payload);
        return out;
    }
    std::vector<Json> progress() {
        running_.on_main([] {});
        std::vector<Json> out;
        for (const auto& e : running_.backend().events())
            if (e.event == "update-progress") out.push_back(e.payload);
        return out;
    }
    std::vector<std::vector<std::string>> started() { return effects_.started(); }
    bool wait_for_exit() { return effects_.wait_for_exit(); }
    bool pending_release() {
        std::lock_guard lock(pending_->mutex);
        return pending_->found_update.has_value() && !pending_->installing;
    }

    testing::TempDir tmp_;
    testing::ScopedEnv tmpdir_{"TMPDIR", (tmp_ / "tmp").c_str()};
    bool appimage_;
    fs::path program_;
    testing::SigningKey key_;
    std::shared_ptr<testing::TableFetcher> fetcher_ = std::make_shared<testing::TableFetcher>();
    std::shared_ptr<PendingUpdate> pending_ = std::make_shared<PendingUpdate>();
    testing::RecordedEffects effects_;  // outlives the app's delayed exit
    testing::RunningApp running_;
};

TEST(InstallUpdate, OnlyTheProgramFileIsReplacedAndTheNewOneStarted) {
    const struct Row {
        const char* what;
        bool appimage;
        std::vector<TarEntry> archive;
    } rows[] = {
        {"executable", false, {{"nimbalo", TarEntry::File, kNewProgram, 0755}}},
        {"AppImage, archived with its folder entry",
         true,
         {{"./", TarEntry::Dir, "", 0755},
          {"./Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewProgram, 0755}}},
    };
    for (const Row& r : rows) {
        Installer installer(r.appimage);
        auto before = tree(installer.tmp_ / "bin");
        installer.offer("1.7.0", testing::make_tar_gz(r.archive));
        auto reply = installer.install();
        ASSERT_TRUE(reply) << r.what << ": " << reply.error();
        EXPECT_EQ(*reply, Json(nullptr)) << r.what;

        // the program's own name and permissions; every other file of the folder as it was
        before[installer.program_.filename().string()] = kNewProgram;
        EXPECT_EQ(tree(installer.tmp_ / "bin"), before) << r.what;
        EXPECT_EQ(fs::status(installer.program_).permissions(), fs::perms(0750)) << r.what;
        EXPECT_TRUE(fs::is_empty(installer.tmp_ / "tmp")) << r.what;
        EXPECT_EQ(
            installer.started(),
            (std::vector<std::vector<std::string>>{
                {"/bin/sh", "-c", "sleep 0.55; exec \"$1\"", "_", installer.program_.string()}}))
            << r.what;
        EXPECT_TRUE(installer.wait_for_exit()) << r.what;
    }
}

TEST(InstallUpdate, AnAppImageNamedThroughALinkIsReplacedWhereTheLinkPoints) {
    Installer installer(true);
    // $APPIMAGE names a link to the image; this program runs from the image's mount ($APPDIR)
    const fs::path link = installer.tmp_ / "Desktop/Nimbalo.AppImage";
    fs::create_directories(link.parent_path());
    fs::create_symlink(installer.program_, link);
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const std::string mount = exe.parent_path().string();
    const std::string mountinfo = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:40 / " + mount +
                                  " ro - fuse.Nimbalo.AppImage " + installer.program_.string() + " ro\n";
    auto service = installer.running_.app().state<UpdaterService>();
    service->program = [=] {
        return program_file_from(link.c_str(), mount.c_str(), "/proc/self/exe", mountinfo);
    };
    installer.offer("1.7.0", testing::make_tar_gz({{"Nimbalo-1.7.0-x86_64.AppImage",
                                                     TarEntry::File, kNewProgram, 0755}}));
    auto reply = installer.install();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), installer.program_);
    EXPECT_EQ(read(installer.program_), kNewProgram);
    EXPECT_EQ(installer.started().at(0).back(), fs::canonical(installer.program_).string());
    EXPECT_TRUE(installer.wait_for_exit());
}

TEST(InstallUpdate, WithoutTheFileThisProcessRunsNothingIsInstalled) {
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755}});
    Installer installer;
    const struct Row {
        const char* what;
        std::optional<ProgramFile> program;
        std::string error;
    } rows[] = {
        // what lies at the path is another program: the running one was deleted
        {"the running file replaced", ProgramFile{installer.program_, false, true},
         "正在运行的程序文件已不在 " + installer.program_.string() +
             "（已被删除或替换），未安装任何内容。请重新启动 Nimbalo 后再更新"},
        {"no running file", std::nullopt, "找不到正在运行的程序文件，未安装任何内容"},
    };
    const auto before = tree(installer.tmp_.path());
    for (const Row& r : rows) {
        installer.running_.app().state<UpdaterService>()->program = [&] { return r.program; };
        installer.offer("1.7.0", archive);
        auto reply = installer.install();
        ASSERT_FALSE(reply) << r.what;
        EXPECT_EQ(reply.error(), Json(r.error)) << r.what;
        EXPECT_EQ(installer.failures(), (std::vector<Json>{Json{{"message", r.error}}})) << r.what;
        EXPECT_EQ(tree(installer.tmp_.path()), before) << r.what;
        EXPECT_TRUE(installer.effects_.opened().empty()) << r.what;
        EXPECT_TRUE(installer.pending_release()) << r.what;
    }
    EXPECT_TRUE(installer.fetcher_->downloads().empty());
    EXPECT_TRUE(installer.started().empty());
    EXPECT_EQ(installer.effects_.exits(), 0);
}

TEST(InstallUpdate, AnArchiveThatIsNotOneProgramFileChangesNothing) {
    const std::string other = "更新包中有应用程序以外的内容: ";
    const struct Row {
        const char* what;
        std::string archive;
        std::string error;
    } rows[] = {
        {"another file beside the program",
         testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755},
                               {"README", TarEntry::File, "read me"}}),
         other + "README"},
        {"the program inside a folder",
         testing::make_tar_gz({{"nimbalo-1.7.0/", TarEntry::Dir, ""},
                               {"nimbalo-1.7.0/nimbalo", TarEntry::File, kNewProgram, 0755}}),
         other + "nimbalo-1.7.0/"},
        {"a link that climbs out through an earlier link",
         testing::make_tar_gz({{"d/up", TarEntry::Symlink, ".."},
                               {"e", TarEntry::Symlink, "d/up/../victim"},
                               {"nimbalo", TarEntry::File, kNewProgram, 0755}}),
         other + "d/up"},
        {"a link in the program's place",
         testing::make_tar_gz({{"nimbalo", TarEntry::Symlink, "/bin/sh"}}), other + "nimbalo"},
        {"a hard link to the program",
         testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755},
                               {"copy", TarEntry::Hardlink, "nimbalo"}}),
         other + "copy"},
        {"an AppImage for a plain executable",
         testing::make_tar_gz({{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, kNewProgram}}),
         other + "Nimbalo-1.7.0-x86_64.AppImage"},
        {"an absolute name", testing::make_tar_gz({{"/tmp/nimbalo", TarEntry::File, "x"}}),
         other + "/tmp/nimbalo"},
        {"an empty archive", testing::make_tar_gz({}), "更新包中未找到应用程序"},
    };
    Installer installer;
    const auto before = tree(installer.tmp_.path());
    for (const Row& r : rows) {
        installer.offer("1.7.0", r.archive);
        auto reply = installer.install();
        ASSERT_FALSE(reply) << r.what;
        EXPECT_EQ(reply.error(), Json(r.error)) << r.what;
        EXPECT_EQ(tree(installer.tmp_.path()), before) << r.what;
        EXPECT_TRUE(installer.pending_release()) << r.what;
        // the pages that follow the installation learn that it ended, and why
        EXPECT_EQ(installer.failures(), (std::vector<Json>{Json{{"message", r.error}}})) << r.what;
    }
    EXPECT_TRUE(installer.started().empty());
    EXPECT_EQ(installer.effects_.exits(), 0);
}

TEST(InstallUpdate, WhenNothingCanShowTheNewProgramThisOneStaysAndSaysWhereItIs) {
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755}});
    Installer installer;
    // a folder that cannot be written (it is not there), and no file manager
    installer.program_ = installer.tmp_ / "gone/nimbalo";
    installer.effects_.fail_opening("xdg-open exited with status 3");
    // a copy an earlier version saved, and names under the same prefix that are not copies of ours
    const fs::path tmp = installer.tmp_ / "tmp";
    installer.tmp_.write("tmp/nimbalo-update-v1.6.0-Ab12Cd/nimbalo", "an older copy");
    installer.tmp_.write("tmp/nimbalo-update-v1.8.0-notes", "a file");
    installer.tmp_.write("keep/nimbalo", "not a copy");
    fs::create_symlink(installer.tmp_ / "keep", tmp / "nimbalo-update-v1.7.0-link");
    installer.offer("1.7.0", archive);
    shell::Reply reply;
    // every retry leaves only its own copy
    for (int attempt = 1; attempt <= 3; ++attempt) {
        reply = installer.install();
        ASSERT_FALSE(reply) << attempt;
        auto opened = installer.effects_.opened();
        ASSERT_EQ(opened.size(), static_cast<std::size_t>(attempt));
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.insert(e.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{fs::path(opened.back()).filename(),
                                                "nimbalo-update-v1.8.0-notes",
                                                "nimbalo-update-v1.7.0-link"}))
            << attempt;
        EXPECT_EQ(read(installer.tmp_ / "keep/nimbalo"), "not a copy");
    }

    auto opened = installer.effects_.opened();
    const fs::path saved = fs::path(opened.back()) / "nimbalo";
    EXPECT_EQ(fs::path(opened[0]).parent_path(), installer.tmp_ / "tmp");
    EXPECT_EQ(read(saved), kNewProgram);
    const std::string text =
        "新版本已保存在：\n" + saved.string() + "\n未能自动安装（无法写入程序所在的文件夹 " +
        (installer.tmp_ / "gone").string() +
        ": No such file or directory），也未能打开它所在的文件夹（xdg-open exited with status "
        "3）。请退出 Nimbalo 后用它替换旧版本。";
    EXPECT_EQ(reply.error(), Json(text));
    EXPECT_EQ(installer.failures(), (std::vector<Json>{Json{{"message", text}}}));
    EXPECT_EQ(installer.progress().back()["phase"], "opening");
    // nothing quits or starts, and the release can be installed again
    EXPECT_TRUE(installer.started().empty());
    EXPECT_EQ(installer.effects_.exits(), 0);
    EXPECT_TRUE(installer.pending_release());
    auto events = installer.progress();
    EXPECT_TRUE(std::ranges::none_of(events, [](const Json& e) { return e["finished"] == true; }));
}

TEST(InstallUpdate, TheNewProgramKeepsTheOldOnesOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755}});
    Installer installer;
    ASSERT_EQ(::chown(installer.program_.c_str(), 12345, 23456), 0);
    installer.offer("1.7.0", archive);
    auto reply = installer.install();
    ASSERT_TRUE(reply) << reply.error();
    struct stat st {};
    ASSERT_EQ(::stat(installer.program_.c_str(), &st), 0);
    EXPECT_EQ(read(installer.program_), kNewProgram);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_TRUE(installer.wait_for_exit());
}

TEST(InstallUpdate, TheSignatureMustNameTheArchiveOfTheOfferedVersion) {
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755}});
    const std::string platform(platform_key());
    const std::string offered = "nimbalo-9.9.9-" + platform + ".tar.gz";
    const std::string refused =
        "安装包下载或校验失败: signature check failed: the signature is for ";
    const struct Row {
        const char* what;
        std::string comment;
        std::string error;
    } rows[] = {
        {"a genuine older archive offered as a newer release", testing::release_comment("1.0.0"),
         refused + "nimbalo-1.0.0-" + platform + ".tar.gz, not for " + offered},
        {"the archive of another platform",
         "timestamp:1700000000\tfile:nimbalo-9.9.9-linux-riscv64.tar.gz",
         refused + "nimbalo-9.9.9-linux-riscv64.tar.gz, not for " + offered},
        {"no file name", "timestamp:1700000000", refused + "no named file, not for " + offered},
        {"two file names", "file:" + offered + "\tfile:" + offered,
         refused + "no named file, not for " + offered},
    };
    Installer installer;
    const auto before = tree(installer.tmp_.path());
    for (const Row& r : rows) {
        installer.offer_signed("9.9.9", archive, r.comment);
        auto reply = installer.install();
        ASSERT_FALSE(reply) << r.what;
        EXPECT_EQ(reply.error(), Json(r.error)) << r.what;
        EXPECT_EQ(tree(installer.tmp_.path()), before) << r.what;
        EXPECT_TRUE(installer.pending_release()) << r.what;
    }
    EXPECT_TRUE(installer.fetcher_->downloads().empty());  // refused before any download
    EXPECT_TRUE(installer.started().empty());
}

TEST(InstallUpdate, AReleaseNotNewerThanThisOneIsNeverInstalled) {
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, kNewProgram, 0755}});
    Installer installer;
    for (std::string version : {"1.6.11", "1.6.11-rc.1", "1.0.0"}) {
        installer.offer(version, archive);
        auto reply = installer.install();
        ASSERT_FALSE(reply) << version;
        EXPECT_EQ(reply.error(), Json("当前已是最新版本")) << version;
    }
    EXPECT_EQ(read(installer.program_), "old program");
    EXPECT_TRUE(installer.fetcher_->downloads().empty());
}

TEST(InstallUpdate, ProgressIsSentAtMostAboutTenTimesASecond) {
    std::string program(1 << 20, '\0');
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string archive = testing::make_tar_gz({{"nimbalo", TarEntry::File, program, 0755}});
    Installer installer;
    installer.offer("1.7.0", archive, {}, 256);  // thousands of chunks
    const auto start = std::chrono::steady_clock::now();
    auto reply = installer.install();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(read(installer.program_), program);

    auto events = installer.progress();
    std::size_t chunks = std::ranges::count_if(
        events, [](const Json& e) { return e["downloaded"].get<std::uint64_t>() > 0; });
    EXPECT_GE(chunks, 1u);
    EXPECT_LE(chunks, static_cast<std::size_t>(elapsed / std::chrono::milliseconds(100)) + 2);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], (Json{{"phase", "downloading"},
                                               {"downloaded", 0},
                                               {"total", nullptr},
                                               {"percent", 100},
                                               {"finished", false}}));
    EXPECT_TRUE(installer.wait_for_exit());
}

TEST(InstallUpdate, OneInstallationAtATime) {
    testing::RunningApp running;
    auto pending = std::make_shared<PendingUpdate>();
    pending->installing = true;
    pending->phase = "downloading";
    pending->percent = 42;
    auto fetcher = std::make_shared<testing::TableFetcher>();
    running.app().manage(pending);
    running.app().manage(std::make_shared<UpdaterService>(
        UpdaterService{{}, config::parse_semver("1.6.11").value(), fetcher, {}, {}}));
    register_install_commands(running.app());
    running.start();
    auto reply = running.invoke("install_update").reply;
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "更新正在安装中，请稍候");
    running.on_main([] {});
    for (const auto& e : running.backend().events())
        EXPECT_NE(e.event, "update-failed");  // the running one has not failed
    // the running installation keeps its state, and nothing was asked of the network
    std::lock_guard lock(pending->mutex);
    EXPECT_TRUE(pending->installing);
    EXPECT_EQ(pending->phase, "downloading");
    EXPECT_EQ(pending->percent, 42);
    EXPECT_TRUE(fetcher->asked().empty());
}

}  // namespace
}  // namespace nimbalo::updater
