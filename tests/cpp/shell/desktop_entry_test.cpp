#include "shell/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace nimbalo::shell::desktop_entry {
namespace {

TEST(DesktopEntry, ExecArgumentQuotingTable) {
    struct Row {
        const char* what;
        std::string argument;
        std::string written;  // as it stands in the file
    };
    const Row rows[] = {
        {"plain path", "/opt/nimbalo/nimbalo", "/opt/nimbalo/nimbalo"},
        {"space", "/home/u/My Apps/nimbalo", R"("/home/u/My Apps/nimbalo")"},
        {"double quote", "/home/u/a\"b/nimbalo", R"("/home/u/a\\"b/nimbalo")"},
        {"single quote", "/home/u/it's/nimbalo", R"("/home/u/it's/nimbalo")"},
        {"percent alone", "/home/u/100%/nimbalo", "/home/u/100%%/nimbalo"},
        {"percent in quotes", "/home/u/50% off/nimbalo", R"("/home/u/50%% off/nimbalo")"},
        {"field-code lookalike", "/home/u/%f/nimbalo", "/home/u/%%f/nimbalo"},
        {"dollar", "/home/u/$HOME/nimbalo", R"("/home/u/\\$HOME/nimbalo")"},
        {"backslash", "/home/u/a\\b/nimbalo", R"("/home/u/a\\\\b/nimbalo")"},
        {"backticks", "/home/u/`id`/nimbalo", R"("/home/u/\\`id\\`/nimbalo")"},
        {"tilde and semicolon", "/home/u/~x;y/nimbalo", R"("/home/u/~x;y/nimbalo")"},
        {"line feed", "/home/u/a\nb/nimbalo", R"("/home/u/a\nb/nimbalo")"},
        {"tab", "/home/u/a\tb/nimbalo", R"("/home/u/a\tb/nimbalo")"},
        {"non-ASCII", "/home/u/ñandú/nimbalo", "/home/u/ñandú/nimbalo"},
        {"non-ASCII with space", "/home/u/桌面 宠物/nimbalo", "\"/home/u/桌面 宠物/nimbalo\""},
        {"empty", "", R"("")"},
    };
    for (const Row& r : rows) EXPECT_EQ(exec_argument(r.argument), r.written) << r.what;
}

const char* const kHandEdited =
    "# written by hand\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Nimbalo\n"
    "Name[zh_CN]=桌宠\n"
    "Exec=/old/place/nimbalo --autostart --verbose\n"
    "Hidden = true \n"
    "X-Custom=keep me\n"
    "\n"
    "[Desktop Action extra]\n"
    "Exec=/other\n"
    "X-GNOME-Autostart-enabled=false\n";

TEST(DesktopEntry, ValuesAreReadFromTheDesktopEntryGroupOnly) {
    struct Row {
        const char* key;
        std::optional<std::string> value;
    };
    const Row rows[] = {
        {"Exec", "/old/place/nimbalo --autostart --verbose"},
        {"Hidden", "true"},
        {"Name", "Nimbalo"},
        {"Name[zh_CN]", "桌宠"},
        {"X-GNOME-Autostart-enabled", std::nullopt},  // only in another group
        {"Comment", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(value(kHandEdited, r.key), r.value) << r.key;
    EXPECT_EQ(value("Exec=/x\n", "Exec"), std::nullopt);  // no group
}

TEST(DesktopEntry, WellFormedAsTheDesktopReadsIt) {
    struct Row {
        const char* what;
        std::string text;
        bool good;
    };
    const Row rows[] = {
        {"hand-edited, comments and another group", kHandEdited, true},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nExec=x\r\n", true},
        {"header without its bracket", "[Desktop Entry\nType=Application\nExec=x\n", false},
        {"a key before the first group", "Exec=x\n[Desktop Entry]\nType=Application\n", false},
        {"another group first", "[Other]\nA=b\n[Desktop Entry]\nExec=x\n", false},
        {"a line that is no entry", "[Desktop Entry]\nExec=x\njust words\n", false},
        {"a key twice", "[Desktop Entry]\nExec=x\nExec=y\n", false},
        {"a group twice", "[Desktop Entry]\nExec=x\n[Desktop Entry]\nName=n\n", false},
        {"a bad key", "[Desktop Entry]\nEx ec=x\n", false},
        {"a bad locale", "[Desktop Entry]\nName[zh CN]=x\n", false},
        {"garbage after a good group", "[Desktop Entry]\nExec=x\n[Desktop Entry\n", false},
        {"not UTF-8", "[Desktop Entry]\nName=\xff\n", false},
        {"empty", "", false},
    };
    for (const Row& r : rows) EXPECT_EQ(well_formed(r.text), r.good) << r.what;
}

TEST(DesktopEntry, SettingValuesKeepsEveryOtherLine) {
    EXPECT_EQ(with_values(kHandEdited, {{"Exec", "/new/nimbalo --autostart"},
                                        {"Hidden", "false"},
                                        {"X-GNOME-Autostart-enabled", "true"}}),
              "# written by hand\n"
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Nimbalo\n"
              "Name[zh_CN]=桌宠\n"
              "Exec=/new/nimbalo --autostart\n"
              "Hidden=false\n"
              "X-Custom=keep me\n"
              "X-GNOME-Autostart-enabled=true\n"
              "\n"
              "[Desktop Action extra]\n"
              "Exec=/other\n"
              "X-GNOME-Autostart-enabled=false\n");

    EXPECT_EQ(with_values("", {{"Type", "Application"}, {"Exec", "x"}}),
              "[Desktop Entry]\nType=Application\nExec=x\n");
    EXPECT_EQ(with_values("[Other]\nA=b\n", {{"Exec", "x"}}),
              "[Desktop Entry]\nExec=x\n\n[Other]\nA=b\n");
}

}  // namespace
}  // namespace nimbalo::shell::desktop_entry
