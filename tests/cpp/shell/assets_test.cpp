#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace nimbalo::shell {
namespace {

// A small uncompressed table; each file holds its own key as content.
class FixtureTable {
  public:
    explicit FixtureTable(std::vector<std::string> keys) : keys_(std::move(keys)) {
        std::sort(keys_.begin(), keys_.end());
        for (const std::string& k : keys_)
            files_.push_back(
                {k.c_str(), reinterpret_cast<const unsigned char*>(k.data()), k.size(), k.size()});
    }
    EmbeddedTable table() const { return {files_.data(), files_.size(), false}; }

  private:
    std::vector<std::string> keys_;
    std::vector<EmbeddedFile> files_;
};

const FixtureTable& fixture() {
    static const FixtureTable t({"/index.html", "/app.js", "/pet/skins.js", "/docs/index.html",
                                 "/about.html", "/a b.css", "/\xE4\xB8\xAD\xE6\x96\x87.png",
                                 "/100%.json", "/x.svg", "/f.woff2", "/m.mjs", "/data.bin",
                                 "/about", "/img.webp"});
    return t;
}

TEST(ResolveEmbeddedAsset, LookupsAndFallbacks) {
    struct Case {
        std::string_view request;
        std::string_view found;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"index.html", "index.html"},
        {"app.js", "app.js"},
        {"/app.js", "app.js"},  // one leading "/" dropped
        {"app.js/", "app.js"},  // one trailing "/" dropped
        {"pet/skins.js", "pet/skins.js"},
        {"about", "about"},  // the exact name wins over "about.html"
        {"docs", "docs/index.html"},
        {"docs/", "docs/index.html"},
        {"a%20b.css", "a b.css"},
        {"%E4%B8%AD%E6%96%87.png", "\xE4\xB8\xAD\xE6\x96\x87.png"},
        {"%e4%b8%ad%e6%96%87.png", "\xE4\xB8\xAD\xE6\x96\x87.png"},  // lower-case hex
        {"pet%2Fskins.js", "pet/skins.js"},
        {"100%25.json", "100%.json"},
        {"100%.json", "100%.json"},     // a lone "%" stays
        {"%2Fapp.js", "app.js"},        // decoded "/" then dropped
        {"missing.png", "index.html"},  // unknown names get the main page
        {"%zz", "index.html"},
        {"app.js%", "index.html"},
        {"APP.JS", "index.html"},      // names are case-sensitive
        {"app.js?x=1", "index.html"},  // a query is not part of a name
        // Attempts to leave the page folder find no such key and end at the main page.
        {"../etc/passwd", "index.html"},
        {"%2e%2e/%2e%2e/etc/passwd", "index.html"},
        {"pet/../app.js", "index.html"},
        {"/etc/passwd", "index.html"},
        {"//etc/passwd", "index.html"},
        {"index.html%00.png", "index.html"},
        {"..", "index.html"},
    };
    for (const Case& c : cases) {
        auto got = resolve_embedded_asset(fixture().table(), c.request);
        ASSERT_TRUE(got.has_value()) << c.request;
        EXPECT_EQ(got->name, c.found) << c.request;
        EXPECT_EQ(got->bytes, "/" + std::string(c.found)) << c.request;
    }
}

TEST(ResolveEmbeddedAsset, NothingOnlyWithoutAMainPage) {
    FixtureTable no_index({"/app.js", "/docs/index.html"});
    EXPECT_FALSE(resolve_embedded_asset(no_index.table(), "missing"));
    EXPECT_FALSE(resolve_embedded_asset(no_index.table(), ""));
    EXPECT_TRUE(resolve_embedded_asset(no_index.table(), "app.js"));
    EXPECT_TRUE(resolve_embedded_asset(no_index.table(), "docs"));
    FixtureTable empty({});
    EXPECT_FALSE(resolve_embedded_asset(empty.table(), "index.html"));
}

TEST(ResolveEmbeddedAsset, TypeFollowsTheNameFound) {
    struct Case {
        std::string_view request, mime;
    } cases[] = {
        {"", "text/html"},
        {"docs", "text/html"},
        {"missing.png", "text/html"},
        {"app.js", "text/javascript"},
        {"m.mjs", "text/javascript"},
        {"a b.css", "text/css"},
        {"100%.json", "application/json"},
        {"x.svg", "image/svg+xml"},
        {"f.woff2", "font/woff2"},
        {"img.webp", "image/webp"},
        {"data.bin", "application/octet-stream"},
        {"about", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        auto got = resolve_embedded_asset(fixture().table(), c.request);
        ASSERT_TRUE(got) << c.request;
        EXPECT_EQ(got->mime_type, c.mime) << c.request;
    }
    EXPECT_EQ(asset_mime_type("x.PNG"), "application/octet-stream");
    EXPECT_EQ(asset_mime_type("x.js.map"), "application/octet-stream");
}

TEST(ResolveEmbeddedAsset, RealPagesDecompress) {
    auto index = resolve_embedded_asset("");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->name, "index.html");
    EXPECT_NE(index->bytes.find("<"), std::string::npos);
    auto three = resolve_embedded_asset("/vendor/three.module.js");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->mime_type, "text/javascript");
    EXPECT_GT(three->bytes.size(), 100000u);
}

}  // namespace
}  // namespace nimbalo::shell
