#include "app/import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/running_app.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::app {
namespace {

using shell::Json;
using shell::Reply;

constexpr const char* kTooLarge = "文件过大（上限 2 MB），请确认是有效的 Nimbalo 蓝图或主题文件";

TEST(ImportFile, ReadsTheChosenFileExactlyAndWithinTheLimit) {
    testing::TempDir dir;
    const std::string at_limit(kImportFileLimit, 'a');
    dir.write("exact.json", at_limit);
    dir.write("over.json", at_limit + "a");
    dir.write("pet.json", "{\"other\":true}");
    dir.write(" pet.json ", "{\"spaced\":true}");
    dir.write("pet\xff.json", "{\"bytes\":true}");
    dir.write("latin1.json", "{\"name\":\"caf\xe9\"}");
    dir.write("emoji.nimbalo", "{\"name\":\"😺\"}");
    std::filesystem::create_directories(dir / "folder.json");
    std::filesystem::create_symlink(dir / "pet.json", dir / "link.json");
    std::filesystem::create_symlink(dir / "gone.json", dir / "dangling.json");
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);

    struct Row {
        const char* what;
        std::string file;
        std::optional<Json> expected;  // none: fails
        std::string error_start;
    };
    const std::vector<Row> rows = {
        {"exactly 2 MiB", "exact.json", Json{{"name", "exact.json"}, {"content", at_limit}}, ""},
        {"one byte more", "over.json", std::nullopt, kTooLarge},
        {"white space in the name is part of the name", " pet.json ",
         Json{{"name", " pet.json "}, {"content", "{\"spaced\":true}"}}, ""},
        {"a name that is not UTF-8 still opens its file", "pet\xff.json",
         Json{{"name", "pet\xEF\xBF\xBD.json"}, {"content", "{\"bytes\":true}"}}, ""},
        {"UTF-8 content", "emoji.nimbalo",
         Json{{"name", "emoji.nimbalo"}, {"content", "{\"name\":\"😺\"}"}}, ""},
        {"a symbolic link is followed", "link.json",
         Json{{"name", "link.json"}, {"content", "{\"other\":true}"}}, ""},
        {"Latin-1 content", "latin1.json", std::nullopt, "无法读取文件内容: "},
        {"a folder", "folder.json", std::nullopt, "请选择有效的角色或主题文件"},
        {"a pipe is never opened", "pipe.json", std::nullopt, "请选择有效的角色或主题文件"},
        {"a link to nothing", "dangling.json", std::nullopt, "无法读取文件信息: "},
        {"nothing there", "missing.json", std::nullopt, "无法读取文件信息: "},
    };
    for (const auto& r : rows) {
        auto got = read_import_file((dir / r.file).string());
        if (r.expected) {
            ASSERT_TRUE(got) << r.what << ": " << got.error();
            EXPECT_EQ(*got, *r.expected) << r.what;
        } else {
            ASSERT_FALSE(got) << r.what;
            EXPECT_TRUE(got.error().starts_with(r.error_start)) << r.what << ": " << got.error();
        }
    }
}

class ImportCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        register_import_commands(running.app());
        running.start();
    }
    Reply call(const std::string& name, Json args = Json::object()) {
        return running.invoke(name, std::move(args)).reply;
    }
    testing::RunningApp running;
    testing::TempDir dir;
};

TEST_F(ImportCommands, PickAnswersTheFileNullOnCancelOrTheFailure) {
    auto theme = dir.write("sky.nimbalo.json", "{\"format\":\"nimbalo-theme\"}");
    dir.write("big.json", std::string(kImportFileLimit + 1, ' '));
    struct Row {
        const char* what;
        shell::ChosenFile chosen;
        Reply expected;
    };
    const std::vector<Row> rows = {
        {"cancelled", std::optional<std::string>(), Reply(nullptr)},
        {"a file", std::optional<std::string>(theme.string()),
         Reply(Json{{"name", "sky.nimbalo.json"}, {"content", "{\"format\":\"nimbalo-theme\"}"}})},
        {"too large", std::optional<std::string>((dir / "big.json").string()),
         Reply(std::unexpected(Json(kTooLarge)))},
        {"no dialog", std::unexpected(std::string("no desktop")),
         Reply(std::unexpected(Json("无法打开文件选择器: no desktop")))},
    };
    for (const auto& r : rows) {
        running.backend().set_chosen_file(r.chosen);
        EXPECT_EQ(call("pick_import_file"), r.expected) << r.what;
    }
    auto asked = running.backend().chooser_requests();
    ASSERT_EQ(asked.size(), rows.size());
    EXPECT_EQ(asked[0].title, "选择 Nimbalo 3D 角色 (.nimbalo-pet.json) 或主题 (.nimbalo.json)");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].patterns,
              (std::vector<std::string>{"*.json", "*.nimbalo", "*.txt"}));
    EXPECT_EQ(asked[0].parent, "main");
}

TEST_F(ImportCommands, ClipboardTextComesBackUntrimmed) {
    struct Row {
        const char* what;
        shell::ClipboardText clipboard;
        Reply expected;
    };
    const std::vector<Row> rows = {
        {"share code with spaces and a newline", std::string("  zq1.AbC \n"),
         Reply(Json("  zq1.AbC \n"))},
        {"empty", std::string(), Reply(Json(""))},
        {"invalid bytes replaced",
         std::string("a\xff"
                     "b"),
         Reply(Json("a\xEF\xBF\xBD"
                    "b"))},
        {"no clipboard", std::unexpected(std::string("no desktop")),
         Reply(std::unexpected(Json("无法读取剪贴板: no desktop")))},
    };
    for (const auto& r : rows) {
        running.backend().set_clipboard_text(r.clipboard);
        EXPECT_EQ(call("read_clipboard_text"), r.expected) << r.what;
    }
}

TEST_F(ImportCommands, WrittenTextIsWhatTheClipboardThenHolds) {
    const std::string text = "{\n  \"mcpServers\": {}\n} 复制 🐹";
    EXPECT_EQ(call("write_clipboard_text", {{"text", text}}), Reply(Json(nullptr)));
    EXPECT_EQ(call("read_clipboard_text"), Reply(Json(text)));
    EXPECT_EQ(call("write_clipboard_text", {{"text", 7}}),
              Reply(std::unexpected(Json("invalid args `text` for command `write_clipboard_text`: "
                                         "invalid type: integer `7`, expected a string"))));
    EXPECT_EQ(call("read_clipboard_text"), Reply(Json(text)));
}

}  // namespace
}  // namespace nimbalo::app
