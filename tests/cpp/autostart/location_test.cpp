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

}  // namespace
}  // namespace nimbalo::autostart
