#include "common/embedded.hpp"

#include <gtest/gtest.h>

namespace nimbalo {
namespace {

TEST(EmbeddedAssets, TableIsSortedAndEveryEntryDecompresses) {
    auto table = embedded_asset_table();
    ASSERT_TRUE(table.compressed);
    ASSERT_GT(table.count, 0u);
    for (std::size_t i = 0; i < table.count; ++i) {
        if (i > 0) {
            EXPECT_LT(std::string_view(table.files[i - 1].key), table.files[i].key);
        }
        auto bytes = embedded_bytes(table, table.files[i]);
        ASSERT_TRUE(bytes.has_value()) << table.files[i].key;
        EXPECT_EQ(bytes->size(), table.files[i].original_size);
    }
}

TEST(EmbeddedAssets, ThreeJsIsVendoredAtBuildTime) {
    auto table = embedded_asset_table();
    const EmbeddedFile* three = find_embedded(table, "/vendor/three.module.js");
    ASSERT_NE(three, nullptr);
    auto bytes = embedded_bytes(table, *three);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_NE(bytes->find("REVISION = '170'"), std::string::npos);
}

TEST(EmbeddedAssets, LookupIsExact) {
    auto table = embedded_asset_table();
    EXPECT_NE(find_embedded(table, "/index.html"), nullptr);
    for (const char* key : {"index.html", "/INDEX.html", "/index.html ", "", "/"})
        EXPECT_EQ(find_embedded(table, key), nullptr) << key;
}

}  // namespace
}  // namespace nimbalo
