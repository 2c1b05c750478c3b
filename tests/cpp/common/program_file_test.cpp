#include "common/program_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

// One mountinfo line for the mount at `point` (already escaped as the kernel writes it).
std::string mount_line(int id, const std::string& point, const std::string& type,
                       const std::string& source) {
    return std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + point +
           " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

TEST(ProgramFile, TheAppImageOnlyWhenTheExecutableRunsFromItsMount) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // the kernel's link to the executable names its canonical path
    const fs::path exe = fs::canonical(dir.write("bin/nimbalo", "elf"));
    const fs::path mounted = fs::canonical(dir.write("mount_Nimbal0/usr/bin/nimbalo", "elf"));
    const fs::path nested = fs::canonical(dir.write("mount_Nimbal0/inner/nimbalo", "elf"));
    const fs::path spaced = fs::canonical(dir.write("mount Nimbal0/usr/bin/nimbalo", "elf"));
    const fs::path bound = fs::canonical(dir.write("mount_Bound/usr/bin/nimbalo", "elf"));
    const fs::path squashed = fs::canonical(dir.write("mount_Squash/usr/bin/nimbalo", "elf"));
    const fs::path in_foreign = fs::canonical(dir.write("mount_Foreign/usr/bin/nimbalo", "elf"));
    const fs::path in_tmpfs = fs::canonical(dir.write("mount_Tmpfs/usr/bin/nimbalo", "elf"));
    fs::create_symlink(exe, dir / "live");
    fs::create_symlink(exe.string() + " (deleted)", dir / "replaced");
    fs::create_symlink(mounted, dir / "in-mount");
    fs::create_symlink(nested, dir / "in-inner-mount");
    fs::create_symlink(spaced, dir / "in-spaced-mount");
    fs::create_symlink(bound, dir / "in-bound");
    fs::create_symlink(squashed, dir / "in-squash");
    fs::create_symlink(in_foreign, dir / "in-foreign");
    fs::create_symlink(in_tmpfs, dir / "in-tmpfs");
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
    std::string ours_escaped = ours.string();
    for (std::size_t at; (at = ours_escaped.find(' ')) != std::string::npos;)
        ours_escaped.replace(at, 1, "\\040");
    const std::string bound_mount = (root / "mount_Bound").string();
    const std::string squash_mount = (root / "mount_Squash").string();
    const std::string foreign_mount = (root / "mount_Foreign").string();
    const std::string tmpfs_mount = (root / "mount_Tmpfs").string();
    const std::string table =
        mount_line(1, "/", "ext4", "/dev/sda1") +
        mount_line(2, mount, "fuse.Nimbalo-1.6.11.AppImage", ours_escaped) +
        mount_line(3, other_mount, "fuse.Editor.AppImage", foreign) +
        mount_line(4, spaced_escaped, "fuse.Nimbalo-1.6.11.AppImage", ours_escaped) +
        mount_line(5, mount + "/inner", "tmpfs", "tmpfs") +
        // a plain folder bound at $APPDIR: the file system of the folder, not an image
        mount_line(6, bound_mount, "ext4", "/dev/sda1") +
        mount_line(7, squash_mount, "squashfs", ours_link) +
        mount_line(8, foreign_mount, "fuse.Editor.AppImage", foreign) +
        mount_line(9, tmpfs_mount, "tmpfs", ours_escaped);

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
        {"our AppImage mounted as squashfs from a link to it", ours.c_str(), squash_mount.c_str(),
         dir / "in-squash", appimage},
        {"a plain folder bound at the mount", ours.c_str(), bound_mount.c_str(), dir / "in-bound",
         ProgramFile{bound, false}},
        {"another image's mount at the mount", ours.c_str(), foreign_mount.c_str(),
         dir / "in-foreign", ProgramFile{in_foreign, false}},
        {"a tmpfs at the mount whose source reads like the image", ours.c_str(),
         tmpfs_mount.c_str(), dir / "in-tmpfs", ProgramFile{in_tmpfs, false}},
        {"executable", nullptr, nullptr, dir / "live", plain},
        {"executable replaced by an update", nullptr, nullptr, dir / "replaced",
         ProgramFile{exe, false, true}},
        {"no link", ours.c_str(), mount.c_str(), dir / "none", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(program_file_from(r.appimage, r.appdir, r.link.string(), table), r.expected)
            << r.what;
}

TEST(ProgramFile, MountEntriesReadPointTypeAndSourceWithTheKernelsEscapesDecoded) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:35 / /tmp/.mount_Nimba\\040x rw,nosuid,nodev shared:20 master:3 - "
        "fuse.Nimbalo\\040v1.AppImage /home/u/Apps/Nimbalo\\040v1.AppImage ro\n"
        "41 22 0:36 / /mnt/back\\134slash\\011tab ro - tmpfs tmpfs rw\n"
        "42 22 0:37 / /mnt/nodash ro shared:4 tmpfs tmpfs rw\n"
        "broken line\n";
    EXPECT_EQ(mount_entries(table),
              (std::vector<MountEntry>{
                  {"/", "ext4", "/dev/sda1"},
                  {"/tmp/.mount_Nimba x", "fuse.Nimbalo v1.AppImage",
                   "/home/u/Apps/Nimbalo v1.AppImage"},
                  {"/mnt/back\\slash\ttab", "tmpfs", "tmpfs"}}));
}

// A program running from `file`, seen through the kernel's link /proc/<pid>/exe.
class RunningCopy {
  public:
    explicit RunningCopy(const fs::path& file) {
        fs::copy_file("/bin/sleep", file);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(file.c_str(), "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // the link names the copy once the new program runs
        for (int i = 0; i < 3000 && fs::read_symlink(link(), ec_) != file; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~RunningCopy() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string link() const { return "/proc/" + std::to_string(pid_) + "/exe"; }

  private:
    pid_t pid_ = -1;
    std::error_code ec_;
};

TEST(ProgramFile, TheDeletedMarkIsCutOnlyWhenTheNamedFileIsNotTheOneRunning) {
    testing::TempDir dir;
    const fs::path bin = fs::canonical(dir.path()) / "bin";
    fs::create_directories(bin);
    const fs::path plain = bin / "nimbalo";
    const fs::path odd = bin / "nimbalo (deleted)";

    {  // a program whose own name ends in the mark, beside another program of the short name
        dir.write("bin/nimbalo", "another program");
        RunningCopy copy(odd);
        EXPECT_EQ(program_file_from(nullptr, nullptr, copy.link(), ""),
                  (ProgramFile{odd, false, false}));
    }
    fs::remove(odd);
    fs::remove(plain);
    {  // deleted and replaced by a new file (a package manager's update)
        RunningCopy copy(plain);
        fs::remove(plain);
        dir.write("bin/nimbalo", "the new version");
        EXPECT_EQ(program_file_from(nullptr, nullptr, copy.link(), ""),
                  (ProgramFile{plain, false, true}));
        // deleted with nothing in its place
        fs::remove(plain);
        EXPECT_EQ(program_file_from(nullptr, nullptr, copy.link(), ""),
                  (ProgramFile{plain, false, true}));
    }
    {  // the odd name deleted: one mark is the kernel's, the other the name's
        RunningCopy copy(odd);
        fs::remove(odd);
        dir.write("bin/nimbalo", "another program");
        EXPECT_EQ(program_file_from(nullptr, nullptr, copy.link(), ""),
                  (ProgramFile{odd, false, true}));
    }
}

}  // namespace
}  // namespace nimbalo
