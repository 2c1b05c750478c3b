// scripts/install.sh, which puts the program file where the updater later replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "build_paths.hpp"
#include "common/fs.hpp"
#include "common/process.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

const std::string kScript = NIMBALO_SOURCE_DIR "/scripts/install.sh";

ProcessResult install(const std::string& prefix, const std::string& program,
                      std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
    ProcessOptions options;
    options.timeout = timeout;
    auto done = run_process({kScript, prefix, program}, options);
    EXPECT_TRUE(done) << (done ? "" : done.error());
    if (done && done->timed_out) return ProcessResult{};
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

// The hidden names below `folder` (the partial copies and drafts an install writes).
std::vector<std::string> hidden_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().starts_with('.'))
            out.push_back(e.path().lexically_relative(folder).string());
    std::ranges::sort(out);
    return out;
}

TEST(InstallScript, WhatAKilledInstallLeftIsRemovedByTheNextOne) {
    testing::TempDir dir;
    fs::create_directories(dir / "tmp");
    testing::ScopedEnv tmpdir("TMPDIR", (dir / "tmp").c_str());
    // a program large enough that a copy of it is under way when the script is killed
    const fs::path program = dir.write("build/nimbalo", "#!/bin/sh\n" + std::string(24 << 20, '#'));
    fs::permissions(program, fs::perms(0755));
    const fs::path prefix = dir / "prefix";
    // what earlier installs left, and hidden files of the same folders that are not theirs
    dir.write("prefix/bin/.nimbalo.install-Ab12Cd", "half a program");
    dir.write("prefix/share/icons/hicolor/32x32/apps/.dev.pixel.nimbalo.png.install-x0Y1z2", "ic");
    dir.write("prefix/share/applications/.dev.pixel.nimbalo.desktop.install-QqWwEe", "");
    dir.write("prefix/bin/.other-tool.install-Ab12Cd", "not ours");
    dir.write("prefix/bin/.nimbalo.install-notours", "not ours either");
    // killed at moments spread over the whole install
    std::mt19937 random(20261224);
    for (int round = 0; round < 12; ++round)
        (void)install(prefix.string(), program.string(),
                      std::chrono::milliseconds(std::uniform_int_distribution(1, 400)(random)));

    auto done = install(prefix.string(), program.string());
    ASSERT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(hidden_files(prefix), (std::vector<std::string>{"bin/.nimbalo.install-notours",
                                                             "bin/.other-tool.install-Ab12Cd"}));
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a draft was left in the temporary folder";
    EXPECT_EQ(fs::file_size(prefix / "bin/nimbalo"), fs::file_size(program));
}

}  // namespace
}  // namespace nimbalo
