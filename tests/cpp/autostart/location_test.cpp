#include "autostart/location.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace nimbalo::autostart {
namespace {

using enum BlockReason;

TEST(AutostartLocation, PathTextTable) {
    const std::vector<std::string> temp = {"/tmp", "/var/tmp/user-scratch"};
    struct Row {
        std::string path;
        std::optional<BlockReason> reason;
    };
    const Row rows[] = {
        {"/Volumes/Nimbalo/Nimbalo.app/Contents/MacOS/nimbalo", DmgVolume},
        {"/private/VOLUMES/x/nimbalo", DmgVolume},
        {"/volumes", DmgVolume},
        {"/VolumesX/nimbalo", std::nullopt},
        {"/Users/u/appTRANSLOCATION/x/nimbalo", AppTranslocation},
        {"/Volumes/AppTranslocation/nimbalo", AppTranslocation},
        {"C:\\Users\\u\\AppData\\Local\\Temp\\nimbalo.exe", TempDirectory},
        {"\\\\?\\D:\\TMP\\nimbalo.exe", TempDirectory},
        {"C:\\Apps\\tmp", std::nullopt},
        {"", InvalidPath},
        {" \t ", InvalidPath},
        {"  /opt/nimbalo/nimbalo  ", std::nullopt},
        // An AppImage mount goes away with the process; tested before the temporary folder.
        {"/tmp/.mount_NimbalXyZ12/usr/bin/nimbalo", DmgVolume},
        {"/home/u/Applications/Nimbalo.AppImage", std::nullopt},
        {"/tmp/nimbalo-build/nimbalo", TempDirectory},
        {"/var/tmp/user-scratch/b/nimbalo", TempDirectory},
        {"/tmpfoo/nimbalo", std::nullopt},
        {"/var/tmp/user-scratchy/nimbalo", std::nullopt},
        {"/home/u/\xff\xfe/nimbalo", std::nullopt},
        {"/home/u/桌面/nimbalo", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(classify_path_text(r.path, temp), r.reason) << "[" << r.path << "]";
}

TEST(AutostartLocation, TheCanonicalPathIsTestedToo) {
    testing::TempDir dir;
    auto root = std::filesystem::canonical(dir.path());
    auto target = dir.write("scratch/nimbalo", "x");
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_symlink(target, root / "bin/nimbalo");
    const std::vector<std::string> temp = {(root / "scratch").string()};

    EXPECT_EQ(classify_program((root / "bin/nimbalo").string(), temp), TempDirectory);
    EXPECT_EQ(classify_program((root / "bin/missing").string(), temp), std::nullopt);
    EXPECT_EQ(classify_program(std::nullopt, temp), InvalidPath);
    EXPECT_EQ(block_code(TempDirectory), "temp_directory");
}

TEST(AutostartLocation, AProgramOnAFileSystemInMemoryIsInATemporaryPlace) {
    constexpr std::uint64_t kTmpfs = 0x01021994, kRamfs = 0x858458f6, kExt4 = 0xEF53;
    struct Row {
        const char* what;
        std::optional<std::uint64_t> type;
        std::optional<BlockReason> reason;
    };
    const Row rows[] = {
        {"tmpfs", kTmpfs, TempDirectory},
        {"ramfs", kRamfs, TempDirectory},
        {"a disk", kExt4, std::nullopt},
        {"unknown", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        std::vector<std::string> asked;
        auto fs_type = [&](const std::string& path) {
            asked.push_back(path);
            return r.type;
        };
        EXPECT_EQ(classify_program("/srv/apps/nimbalo", {}, fs_type), r.reason) << r.what;
        EXPECT_EQ(asked, std::vector<std::string>{"/srv/apps/nimbalo"}) << r.what;
    }
    // the type as this system reports it
    testing::TempDir dir;
    EXPECT_EQ(file_system_type(dir.write("x", "x").string()).has_value(), true);
    EXPECT_EQ(file_system_type((dir / "missing").string()), std::nullopt);
}

TEST(AutostartLocation, TheUsualTemporaryFoldersAreAllRefused) {
    testing::ScopedEnv tmpdir("TMPDIR", "/scratch/me");
    const auto dirs = temp_dirs();
    for (const char* dir : {"/scratch/me", "/tmp", "/var/tmp", "/dev/shm"})
        EXPECT_NE(std::ranges::find(dirs, dir), dirs.end()) << dir;
    for (const char* program : {"/var/tmp/b/nimbalo", "/dev/shm/nimbalo", "/scratch/me/nimbalo"})
        EXPECT_EQ(classify_path_text(program, dirs), TempDirectory) << program;
}

}  // namespace
}  // namespace nimbalo::autostart
