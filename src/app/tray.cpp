#include "app/tray.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "bridge/state.hpp"
#include "common/text.hpp"
#include "shell/commands.hpp"
#include "shell/exit.hpp"
#include "shell/page_commands.hpp"
#include "updater/links.hpp"
#include "updater/window.hpp"

namespace nimbalo::app {

namespace {

constexpr const char* kAutostartLabelEnglish = "Launch at Login";

using shell::MenuItem;
using Kind = shell::MenuItem::Kind;
using shell::add_page_command;

MenuItem make(Kind kind, std::string id, std::string text) {
    MenuItem m;
    m.kind = kind;
    m.id = std::move(id);
    m.text = std::move(text);
    return m;
}
MenuItem item(std::string id, std::string text) {
    return make(Kind::Normal, std::move(id), std::move(text));
}
MenuItem check(std::string id, std::string text, bool checked = false) {
    MenuItem m = make(Kind::Check, std::move(id), std::move(text));
    m.checked = checked;
    return m;
}
MenuItem separator() {
    return make(Kind::Separator, "", "");
}
MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> children) {
    MenuItem m = make(Kind::Submenu, std::move(id), std::move(text));
    m.children = std::move(children);
    return m;
}

struct Named {
    const char* id;
    const char* label;
};

constexpr Named kAiTools[] = {
    {"orca", "Orca"},           {"antigravity", "Antigravity"},
    {"workbuddy", "WorkBuddy"}, {"claude", "Claude Code"},
    {"codex", "Codex"},         {"trae", "Trae"},
    {"devin", "Devin"},         {"deepseek_harness", "DeepSeek Harness"},
    {"doubao", "豆包"},         {"doubao_work", "豆包工作"},
};
constexpr Named kSkins[] = {
    {"cat", "小黑"},
    {"dimo", "迪莫"},
    {"doll", "帽兜娃娃"},
    {"usagi", "乌萨奇"},
    {"hellokitty", "Hello Kitty"},
    {"rilakkuma", "轻松熊"},
    {"capybara", "水豚噜噜"},
};
struct Scale {
    const char* id;
    const char* label;
    double value;
};
constexpr Scale kScales[] = {
    {"scale:0.35", "35%", 0.35}, {"scale:0.4", "40%", 0.4},   {"scale:0.5", "50%", 0.5},
    {"scale:0.65", "65%", 0.65}, {"scale:0.8", "80%", 0.8},   {"scale:1", "100%", 1.0},
    {"scale:1.25", "125%", 1.25}, {"scale:1.5", "150%", 1.5}, {"scale:1.75", "175%", 1.75},
    {"scale:2", "200%", 2.0},
};

bool blank(const std::string& s) {
    return trim_unicode(s).empty();
}

// Runs menu changes on the main thread, where the shell's menus live.
template <class F>
void on_main(shell::App& app, F&& f) {
    app.post_to_main(std::forward<F>(f));
}

// The launch-at-login entry's text and check mark, from what the tray holds. While it cannot be
// switched on it says so in a word, in the label's language, and still takes clicks: a click asks
// for the switch, whose refusal brings the whole reason to the pet window (a toast), rather than
// the menu growing as wide as the reason. Called with the tray's lock held.
void show_autostart_entry(shell::App& app, const TrayUiState& tray) {
    std::string text = tray.autostart_label.value_or(autostart_menu_label());
    const bool checked = tray.autostart_checked;
    if (tray.autostart_block.has_value() && !checked)
        text += text == kAutostartLabelEnglish ? " (unavailable)" : "（暂不可用）";
    on_main(app, [&app, text, checked] {
        shell::Backend& b = app.backend();
        b.set_menu_item_checked("toggle:autostart", checked);
        b.set_menu_item_text("toggle:autostart", text);
        b.set_menu_item_enabled("toggle:autostart", true);
    });
}

// Main thread: the rows of the built-in tools, worded for privacy mode or not.
void set_ai_row_texts(shell::Backend& b, const std::vector<TrayAiRow>& rows, bool privacy) {
    for (const auto& row : rows) {
        bool known = false;
        for (const auto& t : kAiTools) known = known || row.tool_id == t.id;
        if (known)
            b.set_menu_item_text("ai:focus:" + row.tool_id, privacy ? row.private_text : row.text);
    }
}

}  // namespace

shell::TrayDef build_tray_def(const std::string& version, bool autostart_checked) {
    std::vector<MenuItem> ai_rows{check("toggle:ai", "开启 AI 进度提醒", true), separator()};
    for (const auto& t : kAiTools)
        ai_rows.push_back(item(std::string("ai:focus:") + t.id, std::string("○ ") + t.label));

    std::vector<MenuItem> skins;
    for (const auto& s : kSkins)
        skins.push_back(
            check(std::string("skin:") + s.id, s.label, std::string(s.id) == "capybara"));
    skins.push_back(separator());
    skins.push_back(item("action:workshop-open", "打开 3D 角色创意工坊"));
    skins.push_back(item("action:workshop-paste", "粘贴工坊链接导入角色"));
    skins.push_back(item("action:theme-import", "导入本地角色 / 主题文件 (.json)"));

    std::vector<MenuItem> scales;
    for (const auto& s : kScales) scales.push_back(check(s.id, s.label, s.value == 1.0));
    scales.push_back(separator());
    scales.push_back(item("action:recenter", "回到屏幕右下角"));

    MenuItem header = item("header:ver", "Nimbalo v" + version);
    header.enabled = false;
    MenuItem peek = check("toggle:peek", "贴边躲猫猫");
    peek.accelerator = "Ctrl+Shift+H";
    MenuItem quit = item("action:quit", "退出 Nimbalo");
    quit.accelerator = "Ctrl+Shift+Q";

    shell::TrayDef tray;
    tray.id = "main-tray";
    tray.tooltip = "Nimbalo";
    tray.menu = {
        header,
        item("action:open-menu", "打开控制中心面板"),
        separator(),
        item("action:zoma-card", "生成今日 Zoma 战报（一键晒图）"),
        submenu("submenu:widgets", "桌面独立卡片",
                {item("action:quota-widget", "AI 额度卡片（规划防浪费）"),
                 item("action:zoma-widget-desktop", "今日战况卡片（实时算成果）"),
                 item("action:both-widgets-desktop", "双卡片同屏显示"), separator(),
                 item("action:widget-guide", "卡片外观与贴桌设置"),
                 item("action:close-desktop-widgets", "关闭全部桌面卡片")}),
        submenu(kAiSubmenuId, "AI 对话进度", std::move(ai_rows)),
        separator(),
        submenu("submenu:skins", "切换宠物", std::move(skins)),
        submenu(
            "submenu:cursor", "鼠标指针美化",
            {item("action:cursor-studio", "✨ 鼠标指针美化（水豚噜噜 / 轻松熊 / Kitty / 乌萨奇）"),
             item("action:cursor-restore", "↺ 恢复默认鼠标指针")}),
        submenu(kSizeSubmenuId, "大小与位置 · 100%", std::move(scales)),
        peek,
        separator(),
        check("toggle:keyboard", "显示键盘", true),
        check("toggle:privacy", "隐私模式"),
        check("toggle:sfx", "治愈音效"),
        check("toggle:lock", "点击穿透"),
        separator(),
        submenu(
            "submenu:more", "更多工具",
            {item("action:obs-copy", "复制 OBS 透明源"), item("action:mcp-copy", "复制 MCP 配置"),
             separator(), item("action:perms", "检查输入监控权限"),
             item("action:github", "GitHub 开源主页 · 点 Star")}),
        separator(),
        check("toggle:autostart", autostart_menu_label(), autostart_checked),
        item("action:update", "检查更新"),
        quit,
    };
    return tray;
}

std::expected<TraySyncState, std::string> read_tray_sync_state(const shell::CommandCall& call) {
    namespace a = shell::args;
    TraySyncState s;
    auto skin = a::string(call, "skin");
    if (!skin) return std::unexpected(skin.error());
    s.skin = *skin;
    auto scale = a::number(call, "scale");
    if (!scale) return std::unexpected(scale.error());
    s.scale = *scale;
    auto keyboard = a::boolean(call, "keyboard");
    if (!keyboard) return std::unexpected(keyboard.error());
    s.keyboard = *keyboard;
    auto privacy = a::boolean(call, "privacy");
    if (!privacy) return std::unexpected(privacy.error());
    s.privacy = *privacy;
    auto sfx = a::optional_boolean(call, "sfx");
    if (!sfx) return std::unexpected(sfx.error());
    s.sfx = *sfx;
    auto peeking = a::optional_boolean(call, "peeking");
    if (!peeking) return std::unexpected(peeking.error());
    s.peeking = *peeking;
    auto locked = a::boolean(call, "locked");
    if (!locked) return std::unexpected(locked.error());
    s.locked = *locked;
    auto permission = a::boolean(call, "permission");
    if (!permission) return std::unexpected(permission.error());
    s.permission = *permission;
    auto ai = a::optional_boolean(call, "aiEnabled");
    if (!ai) return std::unexpected(ai.error());
    s.ai_enabled = *ai;
    auto autostart = a::optional_string(call, "autostartLabel");
    if (!autostart) return std::unexpected(autostart.error());
    s.autostart_label = *autostart;
    auto version = a::optional_string(call, "updateVersion");
    if (!version) return std::unexpected(version.error());
    s.update_version = *version;
    auto label = a::optional_string(call, "updateLabel");
    if (!label) return std::unexpected(label.error());
    s.update_label = *label;
    return s;
}

void apply_tray_state(shell::App& app, TrayUiState& tray, const TraySyncState& s) {
    std::lock_guard lock(tray.lock);
    if (!tray.present) return;
    // Rows written before privacy mode changed are worded again.
    std::vector<TrayAiRow> rows;
    if (s.privacy != tray.privacy) rows = tray.ai_rows;
    tray.privacy = s.privacy;
    on_main(app, [&app, s, rows = std::move(rows)] {
        shell::Backend& b = app.backend();
        set_ai_row_texts(b, rows, s.privacy);
        for (const auto& skin : kSkins)
            b.set_menu_item_checked(std::string("skin:") + skin.id, skin.id == s.skin);
        for (const auto& scale : kScales)
            b.set_menu_item_checked(scale.id, std::abs(scale.value - s.scale) < 0.005);
        b.set_menu_item_checked("toggle:keyboard", s.keyboard);
        b.set_menu_item_checked("toggle:privacy", s.privacy);
        if (s.sfx) b.set_menu_item_checked("toggle:sfx", *s.sfx);
        if (s.peeking) b.set_menu_item_checked("toggle:peek", *s.peeking);
        b.set_menu_item_checked("toggle:lock", s.locked);
        if (s.ai_enabled) b.set_menu_item_checked("toggle:ai", *s.ai_enabled);

        long long percent = 0;
        if (!std::isnan(s.scale)) {
            double p = std::round(s.scale * 100.0);
            p = std::clamp(p, double(std::numeric_limits<int>::min()),
                           double(std::numeric_limits<int>::max()));
            percent = static_cast<long long>(p);
        }
        b.set_menu_item_text(kSizeSubmenuId, "大小与位置 · " + std::to_string(percent) + "%");

        b.set_menu_item_text("action:perms",
                             s.permission ? "输入监控：已授权" : "授予输入监控权限");
        b.set_menu_item_enabled("action:perms", !s.permission);

        if (s.update_label && !blank(*s.update_label))
            b.set_menu_item_text("action:update", *s.update_label);
        else if (s.update_version)
            b.set_menu_item_text("action:update", "升级到 v" + *s.update_version);
        else
            b.set_menu_item_text("action:update", "检查更新");
    });
    if (s.autostart_label && !blank(*s.autostart_label)) {
        tray.autostart_label = *s.autostart_label;
        show_autostart_entry(app, tray);
    }
}

void set_tray_autostart(shell::App& app, TrayUiState& tray, bool checked,
                        std::optional<std::pair<std::string, std::string>> block) {
    std::lock_guard lock(tray.lock);
    if (!tray.present) return;
    tray.autostart_block = std::move(block);
    tray.autostart_checked = checked;
    show_autostart_entry(app, tray);
}

void register_tray_commands(shell::App& app) {
    (void)add_page_command(app, "sync_tray_state", [](shell::CommandCall& call) -> shell::Reply {
        auto state = read_tray_sync_state(call);
        if (!state) return std::unexpected(shell::Json(state.error()));
        if (auto tray = call.app.state<TrayUiState>()) apply_tray_state(call.app, *tray, *state);
        return nullptr;
    });
}

std::string autostart_menu_label() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* raw = std::getenv(name);
        if (raw == nullptr || !is_valid_utf8(raw)) continue;
        std::string value(trim_unicode(raw));
        if (value.empty() || value == "C" || value == "POSIX") continue;
        for (char& c : value)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool english = value == "en" || value.starts_with("en_") || value.starts_with("en-");
        return english ? kAutostartLabelEnglish : "开机自启动";
    }
    return "开机自启动";
}

void on_tray_menu_event(shell::App& app, const TrayActions& actions, const std::string& id) {
    if (id == "action:quit") {
        shell::request_app_exit(app);
    } else if (id == "action:github") {
        if (auto links = app.state<updater::ExternalLinks>())
            (void)updater::open_allowed_external_url(app.backend(), *links, links->repo_url);
        app.emit("github-opened", nullptr);
    } else if (id == "action:workshop-open") {
        if (auto links = app.state<updater::ExternalLinks>())
            (void)updater::open_allowed_external_url(app.backend(), *links, links->workshop_url);
    } else if (id == "action:close-desktop-widgets") {
        if (actions.close_widgets) actions.close_widgets(app);
    } else if (id == "action:quota-widget" || id == "action:quota-widget-desktop") {
        if (actions.open_quota_widget)
            actions.open_quota_widget(app, id == "action:quota-widget" ? "card" : "desktop");
    } else if (id == "action:zoma-widget-desktop") {
        if (actions.open_zoma_widget) actions.open_zoma_widget(app);
    } else if (id == "action:both-widgets-desktop") {
        if (actions.open_both_widgets) actions.open_both_widgets(app);
    } else if (id.starts_with("ai:focus:")) {
        if (actions.focus_ai_tool) actions.focus_ai_tool(app, id.substr(9));
    } else if (id == "action:cursor-studio") {
        if (actions.open_cursor_studio) actions.open_cursor_studio(app);
    } else if (id == "action:cursor-restore") {
        if (actions.restore_cursors) actions.restore_cursors(app);
    } else if (id == "toggle:autostart") {
        if (actions.toggle_autostart)
            app.spawn_blocking([&app, toggle = actions.toggle_autostart] { toggle(app); });
    } else if (id == "action:update") {
        updater::open_updater_from_tray(app);
    } else {
        bridge::emit_pet_command(app, id);
    }
}

void emit_peek_toggle(shell::App& app) {
    bridge::emit_pet_command(app, "toggle:peek");
}

void write_tray_ai_rows(shell::App& app, TrayUiState& tray, const std::vector<TrayAiRow>& rows,
                        const std::string& submenu_text, const std::string& tooltip) {
    std::lock_guard lock(tray.lock);
    if (!tray.present) return;
    tray.ai_rows = rows;
    on_main(app, [&app, rows, privacy = tray.privacy, submenu_text, tooltip] {
        shell::Backend& b = app.backend();
        set_ai_row_texts(b, rows, privacy);
        b.set_menu_item_text(kAiSubmenuId, submenu_text);
        b.set_tray_tooltip(tooltip);
    });
}

}  // namespace nimbalo::app
