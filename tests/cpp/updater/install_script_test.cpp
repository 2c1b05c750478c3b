// scripts/install.sh, which puts the program file where the updater later replaces it.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_paths.hpp"
#include "common/fs.hpp"
#include "common/process.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

const std::string kScript = NIMBALO_SOURCE_DIR "/scripts/install.sh";

ProcessResult install(const std::string& prefix, const std::string& program) {
    ProcessOptions options;
    options.timeout = std::chrono::minutes(2);
    auto done = run_process({kScript, prefix, program}, options);
    EXPECT_TRUE(done) << (done ? "" : done.error());
    return done ? *done : ProcessResult{};
}

TEST(InstallScript, ThePrefixIsWrittenIntoTheEntryAsOneCleanPath) {
    testing::TempDir dir;
    const fs::path program = dir.write("build/nimbalo", "#!/bin/sh\n");
    fs::permissions(program, fs::perms(0755));
    const std::string root = dir.path().string();
    for (const std::string& prefix :
         {root + "/x/", root + "//x", root + "/x/./", root + "/y/../x"}) {
        auto done = install(prefix, program.string());
        ASSERT_EQ(done.exit_code, 0) << prefix << ": " << done.err;
        auto entry = read_file(dir / "x/share/applications/dev.pixel.nimbalo.desktop");
        ASSERT_TRUE(entry) << prefix;
        EXPECT_NE(entry->find("\nExec=" + root + "/x/bin/nimbalo\n"), std::string::npos)
            << prefix << ":\n"
            << *entry;
        EXPECT_EQ(done.out, "installed " + root + "/x/bin/nimbalo\n") << prefix;
    }
}

TEST(InstallScript, AFailedCopyLeavesNoPartialFileBehind) {
    testing::TempDir dir;
    const fs::path program = dir / "not-a-file";  // cp refuses a folder, as it fails on a full disk
    fs::create_directories(program);
    auto done = install((dir / "prefix").string(), program.string());
    EXPECT_NE(done.exit_code, 0);
    EXPECT_TRUE(fs::is_empty(dir / "prefix/bin")) << "a partial copy was left in bin/";
}

}  // namespace
}  // namespace nimbalo
