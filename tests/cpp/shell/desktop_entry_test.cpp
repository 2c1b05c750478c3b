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

TEST(DesktopEntry, ExecArgumentsAreReadBackAsWritten) {
    // every argument of the quoting table comes back whole
    for (std::string argument :
         {"/opt/nimbalo/nimbalo", "/home/u/My Apps/nimbalo", "/home/u/a\"b/nimbalo",
          "/home/u/it's/nimbalo", "/home/u/100%/nimbalo", "/home/u/50% off/nimbalo",
          "/home/u/%f/nimbalo", "/home/u/$HOME/nimbalo", "/home/u/a\\b/nimbalo",
          "/home/u/`id`/nimbalo", "/home/u/a\nb/nimbalo", "/home/u/a\tb/nimbalo",
          "/home/u/桌面 宠物/nimbalo", ""}) {
        auto args = exec_arguments(exec_argument(argument) + " --autostart");
        EXPECT_EQ(args, (std::vector<std::string>{argument, "--autostart"})) << argument;
    }
    struct Row {
        const char* value;
        std::optional<std::vector<std::string>> args;
    };
    const Row rows[] = {
        {"/usr/bin/xterm -e evil", std::vector<std::string>{"/usr/bin/xterm", "-e", "evil"}},
        {"  /opt/n   --autostart  ", std::vector<std::string>{"/opt/n", "--autostart"}},
        {"/opt/n %U --autostart", std::vector<std::string>{"/opt/n", "--autostart"}},
        {"/opt/n 100%%", std::vector<std::string>{"/opt/n", "100%"}},
        {"/opt/My\\sApps/n", std::vector<std::string>{"/opt/My", "Apps/n"}},
        {"\"/opt/n --autostart", std::nullopt},
        {"", std::nullopt},
        {"%f", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(exec_arguments(r.value), r.args) << r.value;
}

TEST(DesktopEntry, ListItems) {
    EXPECT_EQ(list_items("KDE;GNOME;"), (std::vector<std::string>{"KDE", "GNOME"}));
    EXPECT_EQ(list_items("XFCE"), (std::vector<std::string>{"XFCE"}));
    EXPECT_EQ(list_items(";;"), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace nimbalo::shell::desktop_entry
