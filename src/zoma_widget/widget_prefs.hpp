#pragma once
// The daily-usage widget's preferences and their file ~/.nimbalo/zoma-widget.json. The record has
// the seven members of the quota widget's preferences; only the default layer differs (pinned to
// the desktop rather than floating).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai_quota/records.hpp"

namespace nimbalo::zoma_widget {

using ZomaWidgetPrefs = ai_quota::WidgetPrefs;

ZomaWidgetPrefs default_zoma_widget_prefs();
std::string normalize_zoma_widget_theme(std::string_view text);

std::filesystem::path zoma_widget_prefs_path(const std::filesystem::path& home);

// Never fails: a missing, unreadable or invalid file (wrong type or range, a duplicate member,
// trailing text, not UTF-8) gives the defaults. Theme and opacity come back normalized.
ZomaWidgetPrefs load_zoma_widget_prefs(const std::filesystem::path& home);

// Writes the normalized record as two-space JSON without a final line break. The file is
// replaced whole (temporary file, then rename), so a reader never sees a partial record.
std::expected<void, std::string> save_zoma_widget_prefs(const std::filesystem::path& home,
                                                        const ZomaWidgetPrefs& prefs);

}  // namespace nimbalo::zoma_widget
