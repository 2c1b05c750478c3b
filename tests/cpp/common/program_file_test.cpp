#include "common/program_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

// One mountinfo line for the mount at `point` (already escaped as the kernel writes it).
std::string mount_line(int id, const std::string& point, const std::string& type) {
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point +
           " rw,relatime shared:1 - " + type + " " + type + " rw\n";
}

TEST(ProgramFile, TheAppImageOnlyWhenTheExecutableRunsFromItsMount) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // the kernel's link to the executable names its canonical path
    const fs::path exe = fs::canonical(dir.write("bin/nimbalo", "elf"));
    const fs::path mounted = fs::canonical(dir.write("mount_Nimbal0/usr/bin/nimbalo", "elf"));
    const fs::path nested = fs::canonical(dir.write("mount_Nimbal0/inner/nimbalo", "elf"));
    const fs::path spaced = fs::canonical(dir.write("mount Nimbal0/usr/bin/nimbalo", "elf"));
    fs::create_symlink(exe, dir / "live");
    fs::create_symlink(exe.string() + " (deleted)", dir / "replaced");
    fs::create_symlink(mounted, dir / "in-mount");
    fs::create_symlink(nested, dir / "in-inner-mount");
    fs::create_symlink(spaced, dir / "in-spaced-mount");
    fs::create_symlink(root / "mount_Nimbal0", dir / "mount-link");
    const fs::path ours = fs::canonical(dir.write("Apps/Nimbalo-1.6.11.AppImage", "image"));
    fs::create_symlink(ours, dir / "Apps/Nimbalo.AppImage");
    fs::create_directories(dir / "Apps/folder.AppImage");
    const std::string foreign = dir.write("Apps/Editor.AppImage", "image").string();
    const std::string ours_link = (dir / "Apps/Nimbalo.AppImage").string();
    const std::string not_a_file = (dir / "Apps/folder.AppImage").string();
    const std::string missing = (dir / "Apps/Gone.AppImage").string();

    const std::string mount = (root / "mount_Nimbal0").string();
    const std::string mount_slash = mount + "/";
    const std::string mount_through_link = (dir / "mount-link").string();
    const std::string other_mount = (root / "mount_Editor").string();
    const std::string mount_sibling = (root / "mount_Nimbal").string();
    const std::string spaced_mount = (root / "mount Nimbal0").string();
    const std::string above = root.string();
    std::string spaced_escaped = spaced_mount;
    spaced_escaped.replace(spaced_escaped.find(' '), 1, "\\040");
    const std::string table = mount_line(1, "/", "ext4") + mount_line(2, mount, "fuse.squashfuse") +
                              mount_line(3, other_mount, "fuse.squashfuse") +
                              mount_line(4, spaced_escaped, "fuse.squashfuse") +
                              mount_line(5, mount + "/inner", "tmpfs");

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
        {"our AppImage", ours.c_str(), mount.c_str(), dir / "in-mount", appimage},
        {"our AppImage, its mount named with a final slash", ours.c_str(), mount_slash.c_str(),
         dir / "in-mount", appimage},
        {"our AppImage, its mount named through a link", ours.c_str(), mount_through_link.c_str(),
         dir / "in-mount", appimage},
        {"our AppImage on a mount whose name the table escapes", ours.c_str(), spaced_mount.c_str(),
         dir / "in-spaced-mount", appimage},
        // an update replaces the file the link names, not the link
        {"our AppImage named through a link", ours_link.c_str(), mount.c_str(), dir / "in-mount",
         appimage},
        // started from another AppImage's terminal: its variables are not ours
        {"another program's AppImage and mount", foreign.c_str(), other_mount.c_str(),
         dir / "live", plain},
        {"another program's AppImage without a mount", foreign.c_str(), nullptr, dir / "live",
         plain},
        {"another program's AppImage with the root as its mount", foreign.c_str(), "/",
         dir / "live", plain},
        {"another program's AppImage with a plain folder above the executable", foreign.c_str(),
         above.c_str(), dir / "live", plain},
        {"a mount that only shares the start of the name", foreign.c_str(), mount_sibling.c_str(),
         dir / "in-mount", in_mount},
        {"a mount that is not the one holding the executable", ours.c_str(), mount.c_str(),
         dir / "in-inner-mount", ProgramFile{nested, false}},
        {"an AppImage that is a folder", not_a_file.c_str(), mount.c_str(), dir / "in-mount",
         in_mount},
        {"an AppImage that is gone", missing.c_str(), mount.c_str(), dir / "in-mount", in_mount},
        {"a relative AppImage", "Nimbalo.AppImage", mount.c_str(), dir / "in-mount", in_mount},
        {"a relative mount", ours.c_str(), "mount_Nimbal0", dir / "in-mount", in_mount},
        {"no AppImage", nullptr, mount.c_str(), dir / "in-mount", in_mount},
        {"executable", nullptr, nullptr, dir / "live", plain},
        {"executable replaced by an update", nullptr, nullptr, dir / "replaced", plain},
        {"no link", ours.c_str(), mount.c_str(), dir / "none", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(program_file_from(r.appimage, r.appdir, r.link.string(), table), r.expected)
            << r.what;
}

TEST(ProgramFile, MountPointsAreTheFifthFieldWithTheKernelsEscapesDecoded) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:35 / /tmp/.mount_Nimba\\040x rw,nosuid,nodev shared:20 - fuse.Nimbalo "
        "Nimbalo.AppImage ro\n"
        "41 22 0:36 / /mnt/back\\134slash\\011tab ro - tmpfs tmpfs rw\n"
        "broken line\n";
    EXPECT_EQ(mount_points(table),
              (std::vector<fs::path>{"/", "/tmp/.mount_Nimba x", "/mnt/back\\slash\ttab"}));
}

}  // namespace
}  // namespace nimbalo
