#include "common/program_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFile, TheAppImageOnlyWhenTheExecutableRunsFromItsMount) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // the kernel's link to the executable names its canonical path
    const fs::path exe = fs::canonical(dir.write("bin/nimbalo", "elf"));
    const fs::path mounted = fs::canonical(dir.write("mount_Nimbal0/usr/bin/nimbalo", "elf"));
    fs::create_symlink(exe, dir / "live");
    fs::create_symlink(exe.string() + " (deleted)", dir / "replaced");
    fs::create_symlink(mounted, dir / "in-mount");
    fs::create_symlink(root / "mount_Nimbal0", dir / "mount-link");
    const std::string mount = (root / "mount_Nimbal0").string();
    const std::string mount_slash = mount + "/";
    const std::string mount_through_link = (dir / "mount-link").string();
    const std::string other_mount = (root / "mount_Editor").string();
    const std::string mount_sibling = (root / "mount_Nimbal").string();
    const char* ours = "/home/u/Apps/Nimbalo.AppImage";
    const char* foreign = "/home/u/Apps/Editor.AppImage";
    const ProgramFile plain{exe, false};
    const ProgramFile in_mount{mounted, false};
    const ProgramFile appimage{ours, true};
    struct Row {
        const char* what;
        const char* appimage;
        const char* appdir;
        fs::path link;
        std::optional<ProgramFile> expected;
    };
    const Row rows[] = {
        {"our AppImage", ours, mount.c_str(), dir / "in-mount", appimage},
        {"our AppImage, its mount named with a final slash", ours, mount_slash.c_str(),
         dir / "in-mount", appimage},
        {"our AppImage, its mount named through a link", ours, mount_through_link.c_str(),
         dir / "in-mount", appimage},
        // started from another AppImage's terminal: its variables are not ours
        {"another program's AppImage and mount", foreign, other_mount.c_str(), dir / "live", plain},
        {"another program's AppImage without a mount", foreign, nullptr, dir / "live", plain},
        {"a mount that only shares the start of the name", foreign, mount_sibling.c_str(),
         dir / "in-mount", in_mount},
        {"a relative AppImage", "Nimbalo.AppImage", mount.c_str(), dir / "in-mount", in_mount},
        {"a relative mount", ours, "mount_Nimbal0", dir / "in-mount", in_mount},
        {"no AppImage", nullptr, mount.c_str(), dir / "in-mount", in_mount},
        {"executable", nullptr, nullptr, dir / "live", plain},
        {"executable replaced by an update", nullptr, nullptr, dir / "replaced", plain},
        {"no link", ours, mount.c_str(), dir / "none", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(program_file_from(r.appimage, r.appdir, r.link.string()), r.expected) << r.what;
}

}  // namespace
}  // namespace nimbalo
