#include "updater/archive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// Unpacks `archive` (bytes) into the file `out` of `tmp`.
std::expected<std::string, UnpackError> unpack(const testing::TempDir& tmp,
                                               const std::string& archive,
                                               const ReleaseContent& content,
                                               std::uint64_t max_bytes = kMaxProgramBytes) {
    const fs::path file = tmp.write("release.tar.gz", archive);
    const fs::path out = tmp / "out";
    fs::remove(out);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    auto done = unpack_program_file(file, content, fd, max_bytes);
    ::close(fd);
    return done;
}

const ReleaseContent kExecutable{"nimbalo", false};
const ReleaseContent kAppImage{"nimbalo", true};

TEST(ReleaseArchive, UnpacksTheOneProgramFile) {
    const struct Row {
        const char* what;
        std::vector<TarEntry> entries;
        ReleaseContent content;
        std::string name;
    } rows[] = {
        {"executable", {{"nimbalo", TarEntry::File, "new", 0755}}, kExecutable, "nimbalo"},
        {"behind the archive's own folder",
         {{".", TarEntry::Dir, ""}, {"./nimbalo", TarEntry::File, "new", 0755}},
         kExecutable,
         "nimbalo"},
        {"AppImage",
         {{"Nimbalo-1.7.0-x86_64.AppImage", TarEntry::File, "new", 0755}},
         kAppImage,
         "Nimbalo-1.7.0-x86_64.AppImage"},
    };
    for (const Row& r : rows) {
        testing::TempDir tmp;
        auto name = unpack(tmp, testing::make_tar_gz(r.entries), r.content);
        ASSERT_TRUE(name) << r.what << ": " << name.error().text;
        EXPECT_EQ(*name, r.name) << r.what;
        EXPECT_EQ(read(tmp / "out"), "new") << r.what;
    }
}

TEST(ReleaseArchive, AnythingButTheProgramFileIsRefusedBeforeItIsWritten) {
    const struct Row {
        const char* what;
        std::vector<TarEntry> entries;
        ReleaseContent content;
        std::string written = "";  // what reached the file before the refusal
    } rows[] = {
        {"a name that climbs out", {{"../nimbalo", TarEntry::File, "x"}}, kExecutable},
        {"a folder of the program's name", {{"nimbalo/", TarEntry::Dir, ""}}, kExecutable},
        {"a named pipe", {{"nimbalo", TarEntry::Fifo, ""}}, kExecutable},
        {"a file named only \".AppImage\"", {{".AppImage", TarEntry::File, "x"}}, kAppImage},
        {"a plain executable for an AppImage", {{"nimbalo", TarEntry::File, "x"}}, kAppImage},
        {"an AppImage below a folder", {{"sub/x.AppImage", TarEntry::File, "x"}}, kAppImage},
        {"an AppImage that climbs out", {{"../x.AppImage", TarEntry::File, "x"}}, kAppImage},
        // refused all the same: the caller never uses the file
        {"the program twice",
         {{"nimbalo", TarEntry::File, "x"}, {"nimbalo", TarEntry::File, "y"}},
         kExecutable,
         "x"},
    };
    for (const Row& r : rows) {
        testing::TempDir tmp;
        auto name = unpack(tmp, testing::make_tar_gz(r.entries), r.content);
        ASSERT_FALSE(name) << r.what;
        EXPECT_TRUE(name.error().refused) << r.what;
        EXPECT_TRUE(name.error().text.starts_with("更新包中有应用程序以外的内容: "))
            << r.what << ": " << name.error().text;
        EXPECT_EQ(read(tmp / "out"), r.written) << r.what;
    }
}

TEST(ReleaseArchive, AProgramLargerThanTheCapIsRefused) {
    // two megabytes of zeros: a few kilobytes of archive
    const std::string archive =
        testing::make_tar_gz({{"nimbalo", TarEntry::File, std::string(2 << 20, '\0'), 0755}});
    ASSERT_LT(archive.size(), 64u * 1024);
    testing::TempDir tmp;
    auto name = unpack(tmp, archive, kExecutable, 1 << 20);
    ASSERT_FALSE(name);
    EXPECT_TRUE(name.error().refused);
    EXPECT_EQ(name.error().text, "更新包中的应用程序超过 1048576 字节");
    EXPECT_EQ(fs::file_size(tmp / "out"), 0u);
    EXPECT_TRUE(unpack(tmp, archive, kExecutable, 2 << 20));
}

TEST(ReleaseArchive, BytesThatAreNoArchiveFail) {
    for (std::string bytes : {std::string("not an archive at all"), std::string()}) {
        testing::TempDir tmp;
        auto name = unpack(tmp, bytes, kExecutable);
        ASSERT_FALSE(name) << bytes;
        EXPECT_TRUE(name.error().refused) << bytes;
    }
}

}  // namespace
}  // namespace nimbalo::updater
