// Dependencies run one way. The ground floor stands alone: nothing in common/ includes a header of
// another layer. The subsystems depend only downward: app/ assembles them, so none of them
// includes a header of app/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "build_paths.hpp"

namespace {

const std::filesystem::path kSources = std::filesystem::path(NIMBALO_SOURCE_DIR) / "src";

struct ProjectInclude {
    std::string folder;  // the first part of the included path: "common" for "common/fs.hpp"
    std::string where;   // file:line: the line itself
};

std::vector<ProjectInclude> project_includes(const std::filesystem::path& file) {
    static const std::regex project_include(R"re(^\s*#\s*include\s*"([^"/]+)/)re");
    std::vector<ProjectInclude> out;
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::smatch m;
        if (std::regex_search(line, m, project_include))
            out.push_back({m[1].str(), std::filesystem::relative(file, kSources).string() + ":" +
                                           std::to_string(n) + ": " + line});
    }
    return out;
}

TEST(CommonLayer, IncludesOnlyItsOwnHeaders) {
    const std::filesystem::path dir = kSources / "common";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        for (const auto& include : project_includes(entry.path()))
            EXPECT_EQ(include.folder, "common") << include.where;
    }
    EXPECT_GT(files, 0) << dir;
}

TEST(SubsystemLayers, NoneIncludesTheApplicationThatAssemblesThem) {
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSources)) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), kSources);
        // app/ and the entry point beside it are the assembly
        if (*relative.begin() == "app" || relative == "main.cpp") continue;
        ++files;
        for (const auto& include : project_includes(entry.path()))
            EXPECT_NE(include.folder, "app") << include.where;
    }
    EXPECT_GT(files, 0) << kSources;
}

}  // namespace
