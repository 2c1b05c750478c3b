#include "ai_monitor/reading.hpp"

#include <gtest/gtest.h>

#include "common/text.hpp"
#include "fixture.hpp"

namespace nimbalo::ai_monitor {
namespace {

using testing::kNow;
using testing::TempHome;

TEST(ReadingRules, TruncateWithEllipsis) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    } cases[] = {
        {"  abcdef  ", 4, "abc…"},
        {"  abcdef  ", 6, "abcdef"},
        {"\u3000 ", 4, ""},
        {"豆包工作豆包工作", 5, "豆包工作…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncate_with_ellipsis(c.text, c.n), c.expected) << c.text;
}

TEST(ReadingRules, CleanSnippet) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    } cases[] = {
        {"Fix the <b>parser</b> and **tests** now file:///tmp/x.txt", 44,
         "Fix the parser and tests now"},
        {"<img src=x> https://example.com", 44, ""},
        {"- bullet\n\t# Title  `code`  • dot", 44, "bullet Title code dot"},
        {"--flag ->arrow", 44, "flag >arrow"},  // "-" comes off the start after the marks
        {"<unclosed tag with words", 44, ""},
        {std::string(57, 'x'), 56, std::string(55, 'x') + "…"},
        {"one two three four five six", 8, "one two…"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_snippet(c.text, c.n), c.expected) << c.text;
}

TEST(ReadingRules, CleanSnippetStopsEarlyOnHugeText) {
    std::string huge(10'000'000, 'a');
    huge[50] = ' ';
    EXPECT_EQ(clean_snippet(huge, 10), std::string(9, 'a') + "…");
}

TEST(ReadingRules, CombinedStampTakesNewestTimeAndSumsSizes) {
    TempHome home;
    home.write("a", std::string(10, 'x'), kNow - 5000);
    home.write("b", std::string(20, 'x'), kNow - 1000);
    auto both = combined_file_stamp({home / "a", home / "b", home / "missing"});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->size, 30u);
    EXPECT_EQ(both->mtime_ms, kNow - 1000);
    EXPECT_FALSE(combined_file_stamp({home / "x", home / "y"}));
}

TEST(ReadingRules, NewestFileWalksBoundedLevelsAndSkipsLinks) {
    TempHome home;
    home.write("p/a.jsonl", "", kNow - 3000);
    home.write("p/one/b.jsonl", "", kNow - 2000);
    home.write("p/one/two/c.jsonl", "", kNow - 1000);
    home.write("p/one/two/three/deep.jsonl", "", kNow);
    home.write("p/one/newer.txt", "", kNow);
    home.write("p/.jsonl", "", kNow);
    std::filesystem::create_symlink(home / "p/one/two/three/deep.jsonl", home / "p/link.jsonl");

    auto level2 = newest_file(home / "p", 2, "jsonl");
    ASSERT_TRUE(level2);
    EXPECT_EQ(level2->path, home / "p/one/two/c.jsonl");
    auto level1 = newest_file(home / "p", 1, "jsonl");
    ASSERT_TRUE(level1);
    EXPECT_EQ(level1->path, home / "p/one/b.jsonl");
    EXPECT_FALSE(newest_file(home / "nothing", 2, "jsonl"));
}

TEST(ReadingRules, NewestFileKeepsTheFirstOfEqualTimes) {
    TempHome home;
    home.write("p/a.jsonl", "", kNow);
    home.write("p/b.jsonl", "", kNow);
    auto first = newest_file(home / "p", 0, "jsonl");
    ASSERT_TRUE(first);
    // Whichever the listing gives first stays, whatever the other's name.
    home.set_mtime("p/a.jsonl", kNow);
    home.set_mtime("p/b.jsonl", kNow);
    EXPECT_EQ(newest_file(home / "p", 0, "jsonl")->path, first->path);
}

TEST(ReadingRules, LossyDecodingReplacesInvalidSequences) {
    struct Case {
        std::string bytes, expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE4\xB8", "\uFFFD"},  // cut multi-byte character at the end
        {"\xE4\xB8"
         "x",
         "\uFFFD"
         "x"},                                   // cut in the middle
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
    };
    for (const auto& c : cases) EXPECT_EQ(replace_invalid_utf8(c.bytes), c.expected);
}

TEST(ReadingRules, NewestLinesNewestFirst) {
    struct Case {
        std::string text;
        std::size_t max;
        std::vector<std::string> expected;
    } cases[] = {
        {"a\nb\nc\n", 12, {"c", "b", "a"}},
        {"a\r\nb", 12, {"b", "a"}},
        {"a\n\nb\n", 2, {"b", ""}},
        {"", 12, {}},
        {"\n", 12, {""}},
    };
    for (const auto& c : cases) {
        auto lines = newest_lines(c.text, c.max);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.expected) << c.text;
    }
}

TEST(ReadingRules, HoldBoundaries) {
    EXPECT_TRUE(hold_shown(kNow, kNow - 90'000, kWaitingHoldMs, 0));
    EXPECT_FALSE(hold_shown(kNow, kNow - 90'001, kWaitingHoldMs, 0));
    EXPECT_TRUE(hold_shown(kNow, kNow - 35'000, kFinishedHoldMs, 0));
    EXPECT_FALSE(hold_shown(kNow, kNow - 35'001, kFinishedHoldMs, 0));
    EXPECT_FALSE(hold_shown(kNow, kNow - 10, kFinishedHoldMs, kNow - 10));  // dismissed at start
    EXPECT_TRUE(hold_shown(kNow, kNow + 5000, kFinishedHoldMs, 0));         // future: age 0
}

}  // namespace
}  // namespace nimbalo::ai_monitor

namespace nimbalo::ai_monitor {
namespace {

using testing::kNow;
using testing::TempHome;

// The watched answer must equal a fresh walk after every kind of change in the tree.
TEST(ReadingRules, NewestFileWatchFollowsEveryChange) {
    TempHome home;
    NewestFileWatch watch(2, "jsonl");
    const auto root = home / "p";
    struct Step {
        std::string name;
        std::function<void()> change;
    };
    std::vector<Step> steps = {
        {"no folder yet", [] {}},
        {"folder appears", [&] { home.write("p/a.jsonl", "a", kNow - 9000); }},
        {"newer file", [&] { home.write("p/x/b.jsonl", "b", kNow - 8000); }},
        {"append makes the old one newest", [&] { home.append("p/a.jsonl", "more", kNow - 7000); }},
        {"time set back", [&] { home.set_mtime("p/a.jsonl", kNow - 9500); }},
        {"new sub-folder tree", [&] { home.write("p/y/z/c.jsonl", "c", kNow - 6000); }},
        {"too deep", [&] { home.write("p/y/z/deep/d.jsonl", "d", kNow); }},
        {"other extension", [&] { home.write("p/y/e.txt", "e", kNow); }},
        {"link",
         [&] {
             std::filesystem::create_symlink(home / "p/y/z/deep/d.jsonl", home / "p/link.jsonl");
         }},
        {"rename within",
         [&] { std::filesystem::rename(home / "p/y/z/c.jsonl", home / "p/x/c2.jsonl"); }},
        {"sub-folder moved away", [&] { std::filesystem::rename(home / "p/x", home / "moved"); }},
        {"sub-folder moved back", [&] { std::filesystem::rename(home / "moved", home / "p/x"); }},
        {"file deleted", [&] { std::filesystem::remove(home / "p/x/c2.jsonl"); }},
        {"root replaced",
         [&] {
             std::filesystem::remove_all(root);
             home.write("p/f.jsonl", "f", kNow - 100);
         }},
        {"root removed", [&] { std::filesystem::remove_all(root); }},
    };
    for (const auto& step : steps) {
        step.change();
        auto watched = watch.newest(root);
        auto walked = newest_file(root, 2, "jsonl");
        ASSERT_EQ(watched.has_value(), walked.has_value()) << step.name;
        if (!walked) continue;
        EXPECT_EQ(watched->path, walked->path) << step.name;
        EXPECT_EQ(watched->stamp, walked->stamp) << step.name;
    }
}

// A folder of many sessions: the watch remembers only the newest few files, yet answers as a
// walk does while files are written, and while the newest are deleted down to the forgotten ones.
TEST(ReadingRules, NewestFileWatchRemembersOnlyTheNewestFiles) {
    TempHome home;
    NewestFileWatch watch(2, "jsonl", 4);
    const auto root = home / "p";
    auto name = [](int i) { return "p/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".jsonl"; };
    for (int i = 0; i < 30; ++i) home.write(name(i), "x", kNow - 100'000 + i * 1000);
    auto same_as_walk = [&](const std::string& step) {
        auto watched = watch.newest(root);
        auto walked = newest_file(root, 2, "jsonl");
        ASSERT_EQ(watched.has_value(), walked.has_value()) << step;
        if (walked) {
            EXPECT_EQ(watched->path, walked->path) << step;
        }
        EXPECT_LE(watch.remembered(), 4u) << step;
    };
    same_as_walk("first walk");
    for (int i = 30; i < 40; ++i) {
        home.write(name(i), "x", kNow - 100'000 + i * 1000);
        same_as_walk("written " + std::to_string(i));
    }
    home.append(name(3), "y", kNow);
    same_as_walk("an old one written again");
    for (int i : {3, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27}) {
        std::filesystem::remove(home / name(i));
        same_as_walk("deleted " + std::to_string(i));
    }
}

// A root folder that is a link (as dotfile managers make them) is followed; links inside it are
// not, and a root that loops back on itself is no folder.
TEST(ReadingRules, NewestFileWatchFollowsALinkedRoot) {
    TempHome home;
    NewestFileWatch watch(2, "jsonl");
    const auto root = home / "projects";
    struct Step {
        std::string name;
        std::function<void()> change;
        std::optional<std::string> newest;  // relative to HOME
    };
    std::vector<Step> steps = {
        {"root linked to a folder",
         [&] {
             home.write("dotfiles/projects/a/s1.jsonl", "x", kNow - 5000);
             std::filesystem::create_symlink(home / "dotfiles/projects", root);
         },
         "projects/a/s1.jsonl"},
        {"a new log in the linked folder",
         [&] { home.write("dotfiles/projects/b/s2.jsonl", "x", kNow - 4000); },
         "projects/b/s2.jsonl"},
        {"a loop inside is not followed",
         [&] {
             std::filesystem::create_symlink(home / "dotfiles/projects", home / "dotfiles/projects/b/up");
             home.set_mtime("dotfiles/projects/a/s1.jsonl", kNow - 3000);
         },
         "projects/a/s1.jsonl"},
        {"link pointed at another folder",
         [&] {
             home.write("elsewhere/c/s3.jsonl", "x", kNow - 9000);
             std::filesystem::remove(root);
             std::filesystem::create_symlink(home / "elsewhere", root);
         },
         "projects/c/s3.jsonl"},
        {"root that links to itself",
         [&] {
             std::filesystem::remove(root);
             std::filesystem::create_symlink(root, root);
         },
         std::nullopt},
    };
    for (const auto& step : steps) {
        step.change();
        auto watched = watch.newest(root);
        auto walked = newest_file(root, 2, "jsonl");
        ASSERT_EQ(watched.has_value(), step.newest.has_value()) << step.name;
        ASSERT_EQ(walked.has_value(), step.newest.has_value()) << step.name;
        if (!step.newest) continue;
        EXPECT_EQ(watched->path, home / *step.newest) << step.name;
        EXPECT_EQ(walked->path, home / *step.newest) << step.name;
    }
}

}  // namespace
}  // namespace nimbalo::ai_monitor
