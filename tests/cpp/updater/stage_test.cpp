#include "updater/stage.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/temp_dir.hpp"

namespace nimbalo::updater {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

TEST(UpdateStage, PrivateWhileInUseAndGoneAfterwards) {
    testing::TempDir tmp;
    fs::path path;
    {
        auto stage = Stage::create(tmp.path());
        ASSERT_TRUE(stage) << stage.error();
        path = stage->path();
        EXPECT_EQ(path.parent_path(), tmp.path());
        EXPECT_TRUE(path.filename().string().starts_with(".nimbalo-update-"));
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
        tmp.write(path.lexically_relative(tmp.path()).string() + "/release.tar.gz", "partial");
        // a start meanwhile leaves a stage in use alone
        remove_stale_stages(tmp.path());
        EXPECT_TRUE(fs::exists(path / "release.tar.gz"));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(UpdateStage, WhatAKilledInstallationLeftIsRemovedAtTheNextStart) {
    testing::TempDir tmp;
    const fs::path folder = tmp / "bin";
    tmp.write("bin/nimbalo", "program");
    tmp.write("bin/.nimbalo-update-a1B2c3/release.tar.gz", "partial download");
    tmp.write("bin/.nimbalo-update-d4E5f6/program", "half a new program");
    tmp.write("bin/.nimbalo-updater.conf", "another program's file");
    tmp.write("bin/nimbalo-update-x/keep", "not a stage");
    tmp.write("elsewhere/keep", "a folder a link points at");
    fs::create_symlink(tmp / "elsewhere", folder / ".nimbalo-update-link");

    remove_stale_stages(folder);
    EXPECT_EQ(names(folder), (std::set<std::string>{"nimbalo", ".nimbalo-updater.conf",
                                                    "nimbalo-update-x", ".nimbalo-update-link"}));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere/keep"));
}

}  // namespace
}  // namespace nimbalo::updater
