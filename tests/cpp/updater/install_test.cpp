#include "updater/install.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/running_app.hpp"
#include "support/temp_dir.hpp"
#include "updater/release_fixtures.hpp"
#include "updater/table_fetcher.hpp"

namespace nimbalo::updater {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(InstalledApp, TheAppImageOrTheProgramFolderWhenItCanBeWritten) {
    testing::TempDir tmp;
    const fs::path appimage = tmp.write("apps/Nimbalo.AppImage", "old");
    const fs::path program = tmp.write("opt/nimbalo/nimbalo", "old");
    const std::string missing = (tmp / "gone/Nimbalo.AppImage").string();
    using Kind = InstalledApp::Kind;
    struct Row {
        const char* what;
        const char* appimage;
        fs::path executable;
        std::optional<Kind> kind;
        fs::path path;
    } rows[] = {
        {"AppImage", appimage.c_str(), program, Kind::AppImage, appimage},
        {"no AppImage: the program's folder", nullptr, program, Kind::Folder, tmp / "opt/nimbalo"},
        {"empty AppImage variable", "", program, Kind::Folder, tmp / "opt/nimbalo"},
        {"an AppImage that is not there", missing.c_str(), program, std::nullopt, {}},
        {"a relative AppImage", "Nimbalo.AppImage", program, std::nullopt, {}},
        {"a program at the root", nullptr, "/nimbalo", std::nullopt, {}},
    };
    for (const auto& row : rows) {
        auto found = locate_installed_app(row.appimage, row.executable);
        ASSERT_EQ(found.has_value(), row.kind.has_value()) << row.what;
        if (!found) continue;
        EXPECT_EQ(found->kind, *row.kind) << row.what;
        EXPECT_EQ(found->path, row.path) << row.what;
    }
}

TEST(InstallInPlace, TheFolderIsSwappedWholeAndTheOldOneRemoved) {
    testing::TempDir tmp;
    const fs::path program = tmp.write("opt/nimbalo/nimbalo", "old program");
    tmp.write("opt/nimbalo/old-only.txt", "gone after the update");
    fs::permissions(tmp / "opt/nimbalo", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    auto app = locate_installed_app(nullptr, program);
    ASSERT_TRUE(app.has_value());
    auto archive = testing::make_tar_gz({{"nimbalo", TarEntry::File, "new program", 0644},
                                         {"web/index.html", TarEntry::File, "<p>new</p>"}});
    auto done = install_in_place(*app, archive);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read(program), "new program");
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read(tmp / "opt/nimbalo/web/index.html"), "<p>new</p>");
    EXPECT_FALSE(fs::exists(tmp / "opt/nimbalo/old-only.txt"));
    // the folder keeps its own permissions, and nothing is left beside it
    EXPECT_EQ(fs::status(tmp / "opt/nimbalo").permissions() & fs::perms::others_read,
              fs::perms::others_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "opt"), fs::directory_iterator()), 1);
}

TEST(InstallInPlace, AnArchiveWithoutTheProgramChangesNothing) {
    testing::TempDir tmp;
    const fs::path program = tmp.write("opt/nimbalo/nimbalo", "old program");
    const fs::path appimage = tmp.write("apps/Nimbalo.AppImage", "old image");
    auto archive = testing::make_tar_gz(
        {{"other-name", TarEntry::File, "x"}, {"dir.AppImage", TarEntry::Dir, ""}});
    for (auto app : {locate_installed_app(nullptr, program),
                     locate_installed_app(appimage.c_str(), program)}) {
        ASSERT_TRUE(app.has_value());
        auto done = install_in_place(*app, archive);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), "更新包中未找到应用程序");
    }
    EXPECT_EQ(read(program), "old program");
    EXPECT_EQ(read(appimage), "old image");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "opt"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "apps"), fs::directory_iterator()), 1);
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
    // the running installation keeps its state, and nothing was asked of the network
    std::lock_guard lock(pending->mutex);
    EXPECT_TRUE(pending->installing);
    EXPECT_EQ(pending->phase, "downloading");
    EXPECT_EQ(pending->percent, 42);
    EXPECT_TRUE(fetcher->asked().empty());
}

}  // namespace
}  // namespace nimbalo::updater
