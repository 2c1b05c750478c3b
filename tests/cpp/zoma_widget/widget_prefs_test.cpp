// The daily-usage widget's preferences file: strict reading, defaults, normalization, and a
// save that replaces the file whole.
#include "zoma_widget/widget_prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/fs.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::zoma_widget {
namespace {

using testing::TempDir;

TEST(ZomaWidgetPrefsFile, ReadingIsStrictAndFallsBackToTheDefaults) {
    const ZomaWidgetPrefs d = default_zoma_widget_prefs();
    EXPECT_FALSE(d.auto_open);
    EXPECT_FALSE(d.always_on_top);
    EXPECT_FALSE(d.compact);
    EXPECT_EQ(d.theme, "auto");
    EXPECT_EQ(d.opacity, 92);
    EXPECT_FALSE(d.x);
    EXPECT_FALSE(d.y);

    auto with = [&](auto change) {
        ZomaWidgetPrefs p = d;
        change(p);
        return p;
    };
    struct Row {
        const char* name;
        std::optional<std::string> text;  // none: no file
        ZomaWidgetPrefs want;
    };
    const Row rows[] = {
        {"missing", std::nullopt, d},
        {"theme only, padded", R"({"theme":"  Obsidian "})",
         with([](auto& p) { p.theme = "dark"; })},
        {"frost", R"({"theme":"FROST"})", with([](auto& p) { p.theme = "light"; })},
        {"other word", R"({"theme":"sepia"})", d},
        {"opacity 0", R"({"opacity":0})", d},
        {"opacity 40", R"({"opacity":40})", with([](auto& p) { p.opacity = 65; })},
        {"opacity 250", R"({"opacity":250})", with([](auto& p) { p.opacity = 100; })},
        {"every member",
         R"({"auto_open":true,"always_on_top":true,"compact":true,"theme":"light","opacity":80,"x":12.5,"y":-40,"other":[1]})",
         with([](auto& p) {
             p.auto_open = p.always_on_top = p.compact = true;
             p.theme = "light";
             p.opacity = 80;
             p.x = 12.5;
             p.y = -40;
         })},
        {"x and y null", R"({"x":null,"y":null,"compact":true})",
         with([](auto& p) { p.compact = true; })},
        {"opacity 300", R"({"compact":true,"opacity":300})", d},
        {"opacity fraction", R"({"compact":true,"opacity":70.5})", d},
        {"opacity text", R"({"compact":true,"opacity":"70"})", d},
        {"x text", R"({"compact":true,"x":"a"})", d},
        {"duplicate member", R"({"compact":true,"compact":false})", d},
        {"trailing text", R"({"compact":true} x)", d},
        {"not an object", R"([false,true])", d},
        {"not JSON", "compact", d},
        {"not UTF-8", "{\"theme\":\"\xff\"}", d},
    };
    for (const Row& r : rows) {
        TempDir home;
        if (r.text) home.write(".nimbalo/zoma-widget.json", *r.text);
        EXPECT_EQ(load_zoma_widget_prefs(home.path()), r.want) << r.name;
    }
}

TEST(ZomaWidgetPrefsFile, SaveWritesTheNormalizedRecordAndReadsBack) {
    TempDir home;
    ZomaWidgetPrefs p = default_zoma_widget_prefs();
    p.auto_open = true;
    p.theme = " Frost";
    p.opacity = 30;
    p.x = 100;
    ASSERT_TRUE(save_zoma_widget_prefs(home.path(), p));  // creates ~/.nimbalo
    auto text = read_file(zoma_widget_prefs_path(home.path()));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "{\n  \"auto_open\": true,\n  \"always_on_top\": false,\n  \"compact\": false,\n"
              "  \"theme\": \"light\",\n  \"opacity\": 65,\n  \"x\": 100.0,\n  \"y\": null\n}");
    ZomaWidgetPrefs back = load_zoma_widget_prefs(home.path());
    EXPECT_EQ(back.theme, "light");
    EXPECT_EQ(back.opacity, 65);
    EXPECT_EQ(back.x, 100.0);
    EXPECT_FALSE(back.y);
}

TEST(ZomaWidgetPrefsFile, SaveReplacesTheFileInsteadOfWritingIntoIt) {
    TempDir home;
    const auto path = home.write(".nimbalo/zoma-widget.json", R"({"compact":true})");
    // a second name for the old file: an in-place write would change what it shows
    const auto old_name = home / "old.json";
    std::filesystem::create_hard_link(path, old_name);
    ZomaWidgetPrefs p = load_zoma_widget_prefs(home.path());
    p.opacity = 70;
    ASSERT_TRUE(save_zoma_widget_prefs(home.path(), p));
    EXPECT_EQ(*read_file(old_name), R"({"compact":true})");
    EXPECT_EQ(load_zoma_widget_prefs(home.path()).opacity, 70);
    for (const auto& entry : std::filesystem::directory_iterator(home / ".nimbalo"))
        EXPECT_EQ(entry.path().filename(), "zoma-widget.json") << "left behind: " << entry.path();
}

TEST(ZomaWidgetPrefsFile, SaveReportsAFolderThatCannotBeMade) {
    TempDir home;
    home.write(".nimbalo", "a file where the folder belongs");
    auto saved = save_zoma_widget_prefs(home.path(), default_zoma_widget_prefs());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("无法创建目录: ")) << saved.error();
}

}  // namespace
}  // namespace nimbalo::zoma_widget
