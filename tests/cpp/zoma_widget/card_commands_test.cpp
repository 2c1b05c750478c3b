// The report card's commands on the headless backend with fixture payloads.
#include <gtest/gtest.h>

#include "common/home.hpp"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/process.hpp"
#include "support/running_app.hpp"
#include "support/temp_dir.hpp"
#include "zoma_widget/card_commands.hpp"
#include "zoma_widget/card_files.hpp"
#include "zoma_widget/pending_card.hpp"

namespace nimbalo::zoma_widget {
namespace {

using shell::Json;
using testing::RunningApp;
using testing::TempDir;

// "PNG\r\n" and "GIF89" as data URLs: the bytes are not looked at, only the URL form.
const std::string kPng = "\x89PNG\r\n";
const std::string kPngUrl = "data:image/png;base64,iVBORw0K";
const std::string kOtherUrl = "data:image/png;base64,R0lGODk=";

Json card_args(const std::string& data, const std::string& filename = "Nimbalo-Report-2026-03-10.png") {
    return Json{{"data", data}, {"filename", filename}, {"date", "2026-03-10"}, {"summary", "s"}};
}

std::string file_text(const std::filesystem::path& p) {
    auto bytes = read_file(p);
    return bytes ? *bytes : std::string("<missing>");
}

struct CardApp {
    TempDir dir;
    RunningApp running;
    std::shared_ptr<PendingZomaCard> pending = std::make_shared<PendingZomaCard>();
    std::mutex opened_lock;
    std::vector<std::string> opened;  // chat applications asked for
    std::vector<std::string> installed;

    explicit CardApp(bool manage = true) {
        if (manage) running.app().manage(pending);
        CardLinks links{
            [this]() -> std::expected<std::filesystem::path, std::string> { return dir / "data"; },
            [this] {
                return std::vector<std::filesystem::path>{dir / "Desktop", dir / "Downloads",
                                                          dir / "data"};
            },
            [this](const std::string& name) {
                std::lock_guard lock(opened_lock);
                opened.push_back(name);
                return std::find(installed.begin(), installed.end(), name) != installed.end();
            },
        };
        register_zoma_card_commands(running.app(), std::move(links));
        running.start();
    }
    Json ok(const std::string& name, Json args = Json::object()) {
        auto r = running.invoke(name, std::move(args));
        EXPECT_TRUE(r.reply.has_value()) << name << ": " << (r.reply ? "" : r.reply.error().dump());
        return r.reply ? *r.reply : Json();
    }
    std::string error(const std::string& name, Json args = Json::object()) {
        auto r = running.invoke(name, std::move(args));
        EXPECT_FALSE(r.reply.has_value()) << name;
        return r.reply ? std::string() : r.reply.error().get<std::string>();
    }
    std::filesystem::path cached() { return dir / "data" / kCachedCardName; }
    std::vector<shell::headless::EventRecord> updates() {
        std::vector<shell::headless::EventRecord> out;
        for (auto& e : running.backend().events())
            if (e.event == "zoma-card-updated") out.push_back(e);
        return out;
    }
};

TEST(ZomaCardFiles, DataUrlsAndBase64) {
    struct Row {
        std::string url;
        std::optional<std::string> bytes;  // none: a failure
        std::string error;
    };
    std::vector<Row> rows = {
        {"data:image/png;base64,aGk=", "hi", ""},
        {"DATA:IMAGE/PNG;BASE64,aGk=", "hi", ""},
        {"data:image/png;base64,", "", ""},
        {"data:image/png;base64,aGVsbG8gd29ybGQ=", "hello world", ""},
        {"no comma at all", std::nullopt, "bad data url"},
        {"data:text/html;base64,aGk=", std::nullopt, "bad data url"},
        {",aGk=", std::nullopt, "bad data url"},
        {"data:image/png;base64,aGk", std::nullopt, "Invalid Base64 length 3"},
        {"data:image/png;base64,aG k", std::nullopt, "Invalid symbol 32, offset 2."},
        {"data:image/png;base64,aGl=", std::nullopt, "Invalid last symbol, offset 2."},  // spare bits
        {"data:image/png;base64,a===", std::nullopt, "Invalid symbol 61, offset 1."},
        {"data:image/png;base64,aG=k", std::nullopt, "Invalid symbol 61, offset 2."},
    };
    for (const auto& row : rows) {
        auto got = decode_card_data_url(row.url);
        if (row.bytes) {
            ASSERT_TRUE(got.has_value()) << row.url << ": " << got.error();
            EXPECT_EQ(*got, *row.bytes) << row.url;
        } else {
            ASSERT_FALSE(got.has_value()) << row.url;
            EXPECT_EQ(got.error(), row.error) << row.url;
        }
    }
}

TEST(ZomaCardFiles, FileNamesStayInTheirFolder) {
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Nimbalo-Report-2026-03-10.png", "Nimbalo-Report-2026-03-10.png"},
        {"战报 截图.PNG", "PNG.png"},
        {"../../evil.png", "evil.png"},
        {"a/b\\c.png", "abc.png"},
        {"", "Nimbalo-Report.png"},
        {"...", "Nimbalo-Report.png"},
        {"report.Png", "report.Png"},
        {"report", "report.png"},
        {"name.", "name..png"},
        {std::string("x\0y", 3), "xy.png"},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(sanitize_card_file_name(in), want) << in;
}

// Sets environment variables for one test and puts the old values back.
class Env {
  public:
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~Env() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ZomaCardFiles, FoldersFollowTheSession) {
    TempDir dir;
    Env env;
    env.set("HOME", (dir / "home").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_DATA_HOME", "relative/data");  // only an absolute path counts
    EXPECT_EQ(app_data_dir("dev.x.app"), dir / "home" / ".local/share/dev.x.app");
    env.set("XDG_DATA_HOME", (dir / "data").string());
    EXPECT_EQ(app_data_dir("dev.x.app"), dir / "data" / "dev.x.app");

    // no named folders: Desktop, then Downloads in the home folder, then the data folder
    using Paths = std::vector<std::filesystem::path>;
    EXPECT_EQ(card_save_folders("dev.x.app"),
              (Paths{dir / "home" / "Desktop", dir / "home" / "Downloads", dir / "data" / "dev.x.app"}));
    if (find_on_path("xdg-user-dir")) {
        dir.write("config/user-dirs.dirs",
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Geladen\"\n");
        EXPECT_EQ(card_save_folders("dev.x.app"), (Paths{dir / "home" / "Schreibtisch",
                                                          dir / "home" / "Geladen",
                                                          dir / "data" / "dev.x.app"}));
    }
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(card_save_folders("dev.x.app"), (Paths{dir / "data" / "dev.x.app"}));
}

TEST(ZomaCardCommands, RefreshCommandStrings) {
    struct Row {
        std::optional<std::string> theme;
        bool next;
        std::string want;
    };
    std::vector<Row> rows = {
        {"dark", false, "action:zoma-card:dark"},
        {"light", true, "action:zoma-card:light:next"},
        {"Light", false, "action:zoma-card"},
        {std::nullopt, true, "action:zoma-card:next"},
        {"", false, "action:zoma-card"},
    };
    for (const auto& r : rows) EXPECT_EQ(card_refresh_command(r.theme, r.next), r.want);

    CardApp c;
    c.ok("request_zoma_card_refresh", Json{{"posterTheme", nullptr}, {"nextAngle", true}});
    c.ok("request_zoma_card_refresh", Json::object());
    std::vector<std::string> sent;
    for (auto& e : c.running.backend().events())
        if (e.event == "pet-command") sent.push_back(e.payload.get<std::string>());
    EXPECT_EQ(sent, (std::vector<std::string>{"action:zoma-card:next", "action:zoma-card"}));
}

TEST(ZomaCardCommands, OpeningStoresTheCardAndOpensOrRefreshesTheWindow) {
    CardApp c;
    Json args = card_args(kPngUrl, "../x/战报.png");
    args["posterTheme"] = "LIGHT";
    args["caption"] = nullptr;
    c.ok("open_zoma_card_window", args);
    EXPECT_EQ(file_text(c.cached()), kPng);
    auto card = c.pending->copy();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->filename, "x.png");
    EXPECT_EQ(card->poster_theme, "dark");
    EXPECT_EQ(card->caption, "");
    EXPECT_EQ(card->angle_label, "");
    EXPECT_EQ(card->temp_path, c.cached().string());
    EXPECT_FALSE(card->saved_path);
    auto w = c.running.backend().window(kCardWindow);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->def.url, "zoma-card-win.html");
    EXPECT_EQ(w->def.title, "Nimbalo · 今日 Zoma Coding 战报");
    EXPECT_EQ(w->def.width, 800);
    EXPECT_EQ(w->def.height, 624);
    EXPECT_TRUE(w->def.always_on_top && w->def.decorations && w->def.center && !w->def.resizable);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(c.updates().empty()) << "a new window fetches the card itself";

    Json second = card_args(kOtherUrl);
    second["posterTheme"] = "light";
    second["angleLabel"] = "2/5";
    second["caption"] = "cap";
    c.ok("open_zoma_card_window", second);
    auto updates = c.updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].label, kCardWindow);
    EXPECT_EQ(updates[0].payload["poster_theme"], "light");
    EXPECT_EQ(updates[0].payload["angle_label"], "2/5");
    EXPECT_EQ(updates[0].payload["caption"], "cap");
    EXPECT_EQ(updates[0].payload["data_url"], kOtherUrl);
    EXPECT_TRUE(updates[0].payload["saved_path"].is_null());
    EXPECT_EQ(file_text(c.cached()), "GIF89");

    // bad data leaves the card and its image as they were
    EXPECT_EQ(c.error("open_zoma_card_window", card_args("nothing")), "bad data url");
    EXPECT_EQ(c.error("open_zoma_card_window", card_args("data:image/png;base64,@@@@")),
              "Invalid symbol 64, offset 0.");
    EXPECT_EQ(c.pending->copy()->data_url, kOtherUrl);
    EXPECT_EQ(file_text(c.cached()), "GIF89");

    // the window closed: the next card creates it again, without an event
    c.running.on_main([&] { c.running.backend().close_window(kCardWindow); });
    c.ok("open_zoma_card_window", card_args(kPngUrl));
    EXPECT_TRUE(c.running.backend().window(kCardWindow));
    EXPECT_EQ(c.updates().size(), 1u);

    auto missing = c.error("open_zoma_card_window", Json{{"data", kPngUrl}, {"filename", "a"}, {"date", "d"}});
    EXPECT_NE(missing.find("summary"), std::string::npos) << missing;
}

TEST(ZomaCardCommands, OverlappingOpeningsKeepImageAndCardTogether) {
    CardApp c;
    const std::string a = "data:image/png;base64,QUFBQQ==";  // AAAA
    const std::string b = "data:image/png;base64,QkJCQg==";  // BBBB
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { c.running.invoke("open_zoma_card_window", card_args(i % 2 ? a : b)); });
    for (auto& t : threads) t.join();
    auto card = c.pending->copy();
    ASSERT_TRUE(card);
    EXPECT_EQ(file_text(c.cached()), card->data_url == a ? "AAAA" : "BBBB");
}

TEST(ZomaCardCommands, CopyShareAndSave) {
    CardApp c;
    EXPECT_EQ(c.error("copy_zoma_card_image"), "暂无战报可复制");
    EXPECT_EQ(c.error("share_zoma_card", Json{{"target", "qq"}}), "暂无战报可分享");
    EXPECT_EQ(c.error("save_and_reveal_zoma_card"), "暂无战报可保存");

    c.ok("open_zoma_card_window", card_args(kPngUrl));
    EXPECT_TRUE(c.ok("copy_zoma_card_image").is_null());
    EXPECT_EQ(c.running.backend().clipboard_image(), kPng);

    c.installed = {"微信"};
    struct Row {
        std::string target;
        std::string reply;
        std::vector<std::string> asked;
    };
    std::vector<Row> rows = {
        {"wechat", "已复制高清战报并唤起微信，按 Ctrl+V 直接发送到群聊或朋友圈！", {"WeChat", "微信"}},
        {"qq", "已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到 QQ）", {"QQ"}},
        {"QQ", "已复制高清战报图片到剪贴板", {}},
    };
    for (const auto& row : rows) {
        c.opened.clear();
        EXPECT_EQ(c.ok("share_zoma_card", Json{{"target", row.target}}), row.reply) << row.target;
        EXPECT_EQ(c.opened, row.asked) << row.target;
    }
    c.installed.clear();
    EXPECT_EQ(c.ok("share_zoma_card", Json{{"target", "wechat"}}),
              "已复制高清战报图片到剪贴板（按 Ctrl+V 可直接粘贴到微信）");

    c.running.backend().refuse_clipboard_image("not a PNG image");
    EXPECT_EQ(c.error("share_zoma_card", Json{{"target", "wechat"}}), "系统剪贴板写入图片失败");
    c.running.backend().refuse_clipboard_image(std::nullopt);

    auto saved = c.ok("save_and_reveal_zoma_card");
    auto want = (c.dir / "Desktop" / "Nimbalo-Report-2026-03-10.png").string();
    EXPECT_EQ(saved, want);
    EXPECT_EQ(file_text(want), kPng);
    EXPECT_EQ(c.ok("save_and_reveal_zoma_card"), want);
    EXPECT_EQ(c.pending->copy()->saved_path, want);
    EXPECT_EQ(c.running.backend().revealed(), (std::vector<std::string>{want, want}));

    // a missing cache file
    std::filesystem::remove(c.cached());
    EXPECT_EQ(c.error("copy_zoma_card_image"), "战报图片暂不存在");
    EXPECT_EQ(c.error("save_and_reveal_zoma_card").rfind("读取战报缓存失败: ", 0), 0u);

    // a new card forgets where the last one was saved
    c.ok("open_zoma_card_window", card_args(kPngUrl));
    EXPECT_FALSE(c.pending->copy()->saved_path);

    // saving a data URL directly, under a cleaned name
    EXPECT_EQ(c.ok("save_zoma_card", Json{{"data", kOtherUrl}, {"filename", "../../../../tmp/x"}}),
              (c.dir / "Desktop" / "tmpx.png").string());
    EXPECT_EQ(file_text(c.dir / "Desktop" / "tmpx.png"), "GIF89");
    EXPECT_EQ(c.error("save_zoma_card", Json{{"data", "data:image/png;base64,a"}, {"filename", "y"}}),
              "Invalid Base64 length 1");
    EXPECT_FALSE(std::filesystem::exists(c.dir / "Desktop" / "y.png"));
}

TEST(ZomaCardCommands, ASaveFolderThatTakesNoFileLeavesTheCardToTheNext) {
    struct Row {
        const char* name;
        std::vector<const char*> blocked;  // folders that are files instead
        const char* saved_in;              // nullptr: nowhere
    };
    const Row rows[] = {
        {"the desktop folder is a file", {"Desktop"}, "Downloads"},
        {"desktop and downloads are files", {"Desktop", "Downloads"}, "data"},
        {"no folder takes it", {"Desktop", "Downloads", "data"}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CardApp c;
        for (const char* name : r.blocked) c.dir.write(name, "not a folder");
        auto saved = c.running.invoke("save_zoma_card",
                                      Json{{"data", kOtherUrl}, {"filename", "card"}});
        if (r.saved_in) {
            ASSERT_TRUE(saved.reply) << saved.reply.error().dump();
            const auto want = c.dir / r.saved_in / "card.png";
            EXPECT_EQ(*saved.reply, want.string());
            EXPECT_EQ(file_text(want), "GIF89");
        } else {
            ASSERT_FALSE(saved.reply);
            const std::string text = saved.reply.error().get<std::string>();
            EXPECT_TRUE(text.starts_with("无法保存战报：桌面、下载与应用数据文件夹都无法写入（")) << text;
        }
    }
}

TEST(ZomaCardCommands, WithoutTheManagedCardTheShellRefuses) {
    CardApp c(false);
    for (const char* name : {"copy_zoma_card_image", "save_and_reveal_zoma_card", "open_zoma_card_window"}) {
        auto e = c.error(name, card_args(kPngUrl));
        EXPECT_NE(e.find("state not managed for field `pending`"), std::string::npos) << name << ": " << e;
    }
}

}  // namespace
}  // namespace nimbalo::zoma_widget
