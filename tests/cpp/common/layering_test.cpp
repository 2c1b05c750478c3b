// The ground floor stands alone: nothing in common/ includes a header of another layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

TEST(CommonLayer, IncludesOnlyItsOwnHeaders) {
    const std::filesystem::path dir = std::filesystem::path(NIMBALO_SOURCE_DIR) / "src" / "common";
    const std::regex project_include(R"re(^\s*#\s*include\s*"([^"/]+)/)re");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (std::regex_search(line, m, project_include)) {
                EXPECT_EQ(m[1].str(), "common") << entry.path().filename().string() << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 0) << dir;
}

}  // namespace
