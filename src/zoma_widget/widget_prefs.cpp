#include "zoma_widget/widget_prefs.hpp"

#include <system_error>

#include "ai_quota/store.hpp"
#include "common/fs.hpp"
#include "common/json.hpp"

namespace nimbalo::zoma_widget {

namespace fs = std::filesystem;

ZomaWidgetPrefs default_zoma_widget_prefs() {
    ZomaWidgetPrefs p;
    p.always_on_top = false;
    return p;
}

std::string normalize_zoma_widget_theme(std::string_view text) {
    return ai_quota::normalize_widget_theme(text);
}

fs::path zoma_widget_prefs_path(const fs::path& home) {
    return home / ".nimbalo" / "zoma-widget.json";
}

ZomaWidgetPrefs load_zoma_widget_prefs(const fs::path& home) {
    auto text = read_file(zoma_widget_prefs_path(home), 1 << 20);
    if (!text) return default_zoma_widget_prefs();
    auto value = parse_json_strict(*text);
    if (!value) return default_zoma_widget_prefs();
    auto prefs = ai_quota::widget_prefs_from_value(*value, default_zoma_widget_prefs());
    if (!prefs || !value->is_object()) return default_zoma_widget_prefs();
    ai_quota::normalize_widget_prefs(*prefs);
    return *prefs;
}

std::expected<void, std::string> save_zoma_widget_prefs(const fs::path& home,
                                                        const ZomaWidgetPrefs& prefs) {
    const fs::path path = zoma_widget_prefs_path(home);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("无法创建目录: " + ec.message());
    ZomaWidgetPrefs normalized = prefs;
    ai_quota::normalize_widget_prefs(normalized);
    std::string text;
    try {
        text = to_pretty(ai_quota::widget_prefs_to_json(normalized));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("序列化失败: ") + e.what());
    }
    if (auto written = atomic_write(path, text, 0644); !written)
        return std::unexpected("保存配置失败: " + written.error());
    return {};
}

}  // namespace nimbalo::zoma_widget
