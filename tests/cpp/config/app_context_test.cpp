#include "config/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

#include "build_paths.hpp"
#include "common/embedded.hpp"

namespace nimbalo::config {
namespace {

const AppContext& context() {
    static const AppContext ctx = [] {
        auto built = build_app_context_on_thread();
        if (!built) throw std::runtime_error(built.error());
        return *built;
    }();
    return ctx;
}

std::vector<std::string> split_words(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(AppContext, MainWindowBeforeSetupPlacesIt) {
    const shell::WindowDef& w = context().main_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Nimbalo");
    // The pet canvas of 560 x 520 at scale 1 plus the 116 logical pixels below it.
    EXPECT_EQ(w.width, 560.0);
    EXPECT_EQ(w.height, 520.0 + 116.0);
    EXPECT_FALSE(w.min_size.has_value());
    EXPECT_FALSE(w.position.has_value());
    EXPECT_TRUE(w.transparent);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.shadow);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_FALSE(w.always_on_bottom);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.focus);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(context().create_main_at_start);
    EXPECT_FALSE(context().main_drag_drop_enabled);
}

TEST(AppContext, IdentityAndOneVersionEverywhere) {
    const Identity& id = context().identity;
    EXPECT_EQ(id.product_name, "Nimbalo");
    EXPECT_EQ(id.package_name, "nimbalo");
    EXPECT_EQ(id.version_text, "1.6.11");
    EXPECT_EQ(id.version, (SemVer{1, 6, 11, "", ""}));
    EXPECT_EQ(id.version.to_string(), id.version_text);
    EXPECT_EQ(id.version_text, NIMBALO_PROJECT_VERSION);  // the build's own version
    EXPECT_EQ(id.description.size(), 101u);
    EXPECT_EQ(
        id.description,
        "Nimbalo \u2014 Lightweight 3D Desktop Keyboard & Mouse Pet, Animated Cursor Studio & AI "
        "Coding Companion");
    EXPECT_EQ(id.authors.size(), 1u);
    // Reverse-DNS: three labels, 17 characters, the last one the lower-case product name.
    EXPECT_EQ(id.identifier.size(), 17u);
    EXPECT_EQ(std::count(id.identifier.begin(), id.identifier.end(), '.'), 2);
    EXPECT_TRUE(id.identifier.ends_with(".nimbalo"));
    EXPECT_FALSE(id.identifier.starts_with("."));
    EXPECT_EQ(id.identifier.find(".."), std::string::npos);
}

TEST(AppContext, SecuritySettings) {
    EXPECT_FALSE(context().security.content_security_policy.has_value());
    EXPECT_FALSE(context().security.asset_protocol);
}

TEST(SemVer, Parsing) {
    struct Case {
        std::string_view text;
        std::optional<SemVer> parsed;
    } cases[] = {
        {"1.6.11", SemVer{1, 6, 11, "", ""}},
        {"0.0.0", SemVer{0, 0, 0, "", ""}},
        {"2.0.0-rc.1+build.5", SemVer{2, 0, 0, "rc.1", "build.5"}},
        {"1.0.0+001", SemVer{1, 0, 0, "", "001"}},  // build metadata may have leading zeros
        {"1.0.0-alpha-beta", SemVer{1, 0, 0, "alpha-beta", ""}},
        {"18446744073709551615.0.0", SemVer{18446744073709551615ull, 0, 0, "", ""}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.6", std::nullopt},
        {"1.6.11.2", std::nullopt},
        {"v1.6.11", std::nullopt},
        {"01.6.11", std::nullopt},
        {"1.6.11-01", std::nullopt},  // numeric pre-release with a leading zero
        {"1.6.11-", std::nullopt},
        {"1.6.11+", std::nullopt},
        {"1.6.11-a..b", std::nullopt},
        {"1.6.x", std::nullopt},
        {" 1.6.11", std::nullopt},
        {"", std::nullopt},
        {"1..11", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = parse_semver(c.text);
        EXPECT_EQ(got.has_value(), c.parsed.has_value()) << c.text;
        if (got && c.parsed) {
            EXPECT_EQ(*got, *c.parsed) << c.text;
            EXPECT_EQ(got->to_string(), c.text);
        }
    }
}

TEST(Updater, EndpointsAndPluginEntry) {
    const UpdaterSettings& u = context().updater;
    auto endpoints = u.endpoints();
    ASSERT_EQ(endpoints.size(), 4u);
    const std::string github = u.github_manifest_url();
    EXPECT_EQ(endpoints[0], u.official_origin + "/latest/latest.json");
    EXPECT_EQ(endpoints[1], u.mirror_prefixes.at(0) + github);
    EXPECT_EQ(endpoints[2], u.mirror_prefixes.at(1) + github);
    EXPECT_EQ(endpoints[3], github);
    EXPECT_TRUE(github.ends_with("/releases/latest/download/latest.json"));
    for (const std::string& e : endpoints) {
        EXPECT_TRUE(e.starts_with("https://")) << e;
        EXPECT_TRUE(e.ends_with("/latest.json")) << e;
    }
    OrderedJson entry = u.plugin_config();
    std::vector<std::string> keys;
    for (const auto& [k, v] : entry.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"active", "endpoints", "pubkey", "windows"}));
    EXPECT_EQ(entry["active"], true);
    EXPECT_EQ(entry["windows"], OrderedJson({{"installMode", "passive"}}));
    EXPECT_EQ(entry["endpoints"].get<std::vector<std::string>>(), endpoints);
}

TEST(Updater, PubkeyIsAWellFormedMinisignKeyFile) {
    const std::string& b64 = context().updater.pubkey;
    EXPECT_EQ(b64.size(), 152u);
    std::string file(b64.size(), '\0');
    std::size_t len = 0;
    ASSERT_EQ(
        sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), b64.c_str(),
                          b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
        0);
    file.resize(len);
    auto nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string comment = file.substr(0, nl);
    std::string key_line = file.substr(nl + 1);
    if (key_line.ends_with('\n')) key_line.pop_back();
    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_TRUE(comment.starts_with(prefix)) << comment;
    std::string id_hex = comment.substr(prefix.size());
    ASSERT_EQ(id_hex.size(), 16u);

    unsigned char key[64];
    std::size_t key_len = 0;
    ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.c_str(), key_line.size(), nullptr,
                                &key_len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(key_len, 42u);
    EXPECT_EQ(key[0], 'E');
    EXPECT_EQ(key[1], 'd');
    // The key id is stored little-endian and printed as a 64-bit number.
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", key[2 + 7 - i]);
    EXPECT_EQ(std::string(hex), id_hex);
}

// The granted commands per plugin, as the product defines them.
const std::map<std::string, std::string> kGranted = {
    {"app",
     "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
     "toolkit_version version"},
    {"autostart", "disable enable is_enabled"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "activity_name available_monitors current_monitor cursor_position get_all_windows "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable "
     "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
     "is_minimizable is_minimized is_resizable is_visible monitor_from_point outer_position "
     "outer_size primary_monitor scale_factor scene_identifier theme title close hide "
     "set_always_on_top set_focus set_ignore_cursor_events set_position set_size show "
     "start_dragging"},
};

const std::vector<std::string> kLabels = {"cursor-studio", "main",    "perm-guide", "pet-menu",
                                          "quota-widget",  "updater", "zoma-card",  "zoma-widget"};

TEST(Grants, ResolvedTableIsExactlyTheGrantedSet) {
    const auto& entries = context().grants.entries;
    ASSERT_EQ(entries.size(), 110u);
    std::vector<std::string> expected;
    for (const auto& [plugin, words] : kGranted)
        for (const std::string& c : split_words(words))
            expected.push_back("plugin:" + plugin + "|" + c);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 110u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].key, expected[i]);
        if (i > 0) {
            EXPECT_LT(entries[i - 1].key, entries[i].key);  // byte-wise ascending, unique
        }
        EXPECT_EQ(entries[i].windows, kLabels) << entries[i].key;
    }
}

TEST(Grants, EveryWindowMayCallExactlyTheGrantedCommands) {
    struct Case {
        std::string label;
        std::string key;
        std::optional<std::string> refusal;
    } cases[] = {
        {"main", "plugin:window|set_position", std::nullopt},
        {"updater", "plugin:window|close", std::nullopt},
        {"perm-guide", "plugin:event|emit_to", std::nullopt},
        {"zoma-widget", "plugin:event|emit", std::nullopt},
        {"main", "plugin:window|set_title", "Command set_title not allowed by ACL"},
        {"main", "plugin:window|create", "Command create not allowed by ACL"},
        {"pet-menu", "plugin:webview|create_webview_window",
         "Command create_webview_window not allowed by ACL"},
        {"main", "plugin:app|default_window_icon",
         "Command default_window_icon not allowed by ACL"},
        {"main", "plugin:window|no_such_call", "Command no_such_call not found"},
        {"main", "plugin:window|", "Command  not found"},
        {"main", "plugin:window", "Command  not found"},
        {"main", "plugin:foo|bar", "plugin foo not found"},
        {"main", "plugin:Window|show", "plugin Window not found"},  // names are exact
        {"main", "plugin:|show", "plugin  not found"},
        {"main", "plugin:window|Show", "Command Show not found"},
        {"main", "plugin:window|show ", "Command show  not found"},
        // A window the grants do not list has no shell command at all.
        {"Main", "plugin:window|set_position", "Command set_position not allowed by ACL"},
        {"settings", "plugin:event|listen", "Command listen not allowed by ACL"},
        {"", "plugin:event|listen", "Command listen not allowed by ACL"},
        // The application's own commands are not subject to grants.
        {"updater", "get_app_version", std::nullopt},
        {"unknown-window", "quit_app", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = check_plugin_command(context(), c.label, c.key);
        if (c.refusal) {
            ASSERT_FALSE(got) << c.label << " " << c.key;
            EXPECT_EQ(got.error(), *c.refusal);
        } else {
            EXPECT_TRUE(got) << c.label << " " << c.key << ": " << got.error();
        }
    }
}

TEST(Grants, SameAnswerForAllEightWindows) {
    for (const std::string& label : kLabels) {
        EXPECT_TRUE(check_plugin_command(context(), label, "plugin:window|set_position")) << label;
        EXPECT_TRUE(check_plugin_command(context(), label, "plugin:event|listen")) << label;
        for (const char* key :
             {"plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all",
              "plugin:window|set_title", "plugin:window|set_decorations"}) {
            auto got = check_plugin_command(context(), label, key);
            ASSERT_FALSE(got) << label << " " << key;
            EXPECT_TRUE(got.error().ends_with(" not allowed by ACL")) << got.error();
        }
    }
}

// Width, height and whether the PNG holds RGBA pixels (colour type 6 in its header).
struct PngShape {
    std::uint32_t width = 0, height = 0;
    bool rgba = false;
    bool operator==(const PngShape&) const = default;
};
std::optional<PngShape> png_shape(const std::string& bytes) {
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 26 || bytes.compare(0, 8, kSignature) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return PngShape{be32(16), be32(20), bytes[24] == 8 && bytes[25] == 6};
}

TEST(AppContext, WindowAndTrayIconsAreEmbeddedRgbaPngsOfTheirSizes) {
    const AppContext& ctx = context();
    EXPECT_EQ(ctx.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png"}));
    ASSERT_EQ(ctx.window_icons.size(), 3u);
    const PngShape sizes[] = {{32, 32, true}, {128, 128, true}, {256, 256, true}};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(png_shape(ctx.window_icons[i]), sizes[i]) << ctx.icon_files[i];
    EXPECT_EQ(png_shape(ctx.tray_icon), (PngShape{64, 64, true}));
}

// A valid configuration, mutated one fault at a time.
std::string read_config(const char* name) {
    nimbalo::EmbeddedTable t = nimbalo::embedded_config_table();
    return *nimbalo::embedded_bytes(t, *nimbalo::find_embedded(t, std::string("/") + name));
}

TEST(AppContext, BrokenConfigurationIsAnErrorNotACrash) {
    const std::string app = read_config("app.json");
    const std::string grants = read_config("grants.json");
    ASSERT_TRUE(build_app_context_from(app, grants));
    auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        std::string app, grants;
        std::string_view error_part;
    } cases[] = {
        {replaced(app, "\"1.6.11\"", "\"1.6\""), grants, "invalid version"},
        {replaced(app, "\"width\": 560.0", "\"width\": \"560\""), grants, "width"},
        {replaced(app, "\"focus\": false", "\"focus\": false, \"focuss\": true"), grants, "focuss"},
        {replaced(app, "\"label\": \"main\"", "\"label\": \"pet\""), grants, "main"},
        {replaced(app, "\"productName\": \"Nimbalo\",",
                  "\"productName\": \"Nimbalo\", \"productName\": \"X\","),
         grants, "duplicate"},
        {replaced(app, "https://download.nimbalo.dev", "http://download.nimbalo.dev"), grants,
         "officialOrigin"},
        {app, replaced(grants, "\"emit_to\",", "\"emit_to\", \"emit_to\","), "repeated"},
        {replaced(app, "\"icons/32x32.png\", ", "32, "), grants, "icon"},
        {app, "", "grants.json"},
        {"[]", grants, "app.json"},
        {app.substr(0, app.size() / 2), grants, "app.json"},
    };
    for (const Case& c : cases) {
        auto got = build_app_context_from(c.app, c.grants);
        ASSERT_FALSE(got) << c.error_part;
        EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
    }
}

}  // namespace
}  // namespace nimbalo::config
