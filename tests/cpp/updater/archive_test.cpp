#include "updater/archive.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "updater/release_fixtures.hpp"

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

TEST(ReleaseArchive, UnpacksFilesFoldersAndLinksInsideItsFolder) {
    testing::TempDir tmp;
    const fs::path into = tmp / "into";
    fs::create_directory(into);
    auto archive = testing::make_tar_gz({
        {"./", TarEntry::Dir, "", 0755},
        {"./nimbalo", TarEntry::File, "#!/bin/sh\necho new\n", 0755},
        {"share/", TarEntry::Dir, "", 0755},
        {"share/web/index.html", TarEntry::File, "<p>hi</p>"},
        {"share/current", TarEntry::Symlink, "web"},
        {"share/up", TarEntry::Symlink, ".."},
        {"lib/link-up", TarEntry::Symlink, "../share/web/index.html"},
        {"copy.html", TarEntry::Hardlink, "share/web/index.html"},
    });
    auto done = extract_archive(archive, into);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read(into / "nimbalo"), "#!/bin/sh\necho new\n");
    EXPECT_NE(fs::status(into / "nimbalo").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(read(into / "share/current/index.html"), "<p>hi</p>");
    EXPECT_EQ(read(into / "share/up/nimbalo"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read(into / "lib/link-up"), "<p>hi</p>");
    EXPECT_EQ(read(into / "copy.html"), "<p>hi</p>");
}

TEST(ReleaseArchive, EntriesThatLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
    // where the absolute name points: a folder of this test's own, so that no other run sees it
    testing::TempDir elsewhere;
    const fs::path escape = elsewhere / "escape";
    const struct Case {
        const char* what;
        TarEntry bad;
    } cases[] = {
        {"absolute name", {escape.string(), TarEntry::File, "x"}},
        {"dot-dot name", {"../escape", TarEntry::File, "x"}},
        {"dot-dot inside the name", {"a/../../escape", TarEntry::File, "x"}},
        {"absolute link", {"out", TarEntry::Symlink, "/etc"}},
        {"link climbing out", {"a/out", TarEntry::Symlink, "../../etc"}},
        {"hard link out", {"out", TarEntry::Hardlink, "../outside.txt"}},
        {"named pipe", {"pipe", TarEntry::Fifo, ""}},
        // "x" is the folder itself, so "x/y" -> ".." would leave it
        {"entry below a link", {"first.txt/y", TarEntry::Symlink, ".."}},
    };
    for (const auto& c : cases) {
        testing::TempDir tmp;
        const fs::path into = tmp / "into";
        fs::create_directory(into);
        tmp.write("outside.txt", "keep");
        // A good entry first: nothing of it may land either.
        const bool below_link = std::string_view(c.what) == "entry below a link";
        auto archive =
            testing::make_tar_gz({below_link ? TarEntry{"first.txt", TarEntry::Symlink, "."}
                                             : TarEntry{"first.txt", TarEntry::File, "1"},
                                  c.bad});
        auto done = extract_archive(archive, into);
        ASSERT_FALSE(done.has_value()) << c.what;
        EXPECT_TRUE(fs::is_empty(into)) << c.what;
        EXPECT_EQ(read(tmp / "outside.txt"), "keep") << c.what;
        EXPECT_FALSE(fs::exists(tmp / "escape")) << c.what;
    }
    EXPECT_FALSE(fs::exists(escape));
}

TEST(ReleaseArchive, BytesThatAreNoArchiveFail) {
    testing::TempDir tmp;
    for (std::string bytes : {std::string("not an archive at all"), std::string()}) {
        auto done = extract_archive(bytes, tmp.path());
        EXPECT_FALSE(done.has_value()) << bytes;
    }
}

}  // namespace
}  // namespace nimbalo::updater
