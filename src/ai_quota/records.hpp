#pragma once
// The quota board's records and their JSON forms. The same readers serve the store file and the
// item a page sends; the writers give the store file and the page replies their members.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace nimbalo::ai_quota {

struct QuotaWindow {
    std::string label;
    double remaining_pct = 0;
    std::uint64_t reset_at_ms = 0;
    std::uint64_t window_minutes = 0;
    bool operator==(const QuotaWindow&) const = default;
};

struct ResetCardConfig {
    bool enabled = false;
    std::string label;
    std::uint32_t count = 0;
    std::optional<std::uint64_t> expires_at_ms;
    std::optional<std::uint64_t> cooldown_until_ms;
    std::uint32_t cooldown_hours = 0;
    bool operator==(const ResetCardConfig&) const = default;
};

struct QuotaItem {
    std::string id;
    std::string provider;
    std::string account_id;
    std::string account_label;
    bool is_active = false;
    std::string name;
    std::string plan;
    std::string color;
    double remaining_pct = 0;
    bool quota_known = false;
    std::string cycle;
    std::string window_label;
    std::uint64_t reset_at_ms = 0;
    bool auto_reset = false;
    std::optional<QuotaWindow> secondary_window;
    std::optional<ResetCardConfig> reset_card;
    std::string strengths;
    std::string source;
    std::uint64_t used_today_tokens = 0;
    std::uint64_t used_window_tokens = 0;
    double used_today_usd = 0;
    std::uint32_t extra_accounts_count = 0;
    std::uint64_t last_seen_ms = 0;
    std::string usage_detail;
    std::string expiring_hint;
    std::uint64_t expiring_at_ms = 0;
    std::string data_origin;
    bool stale = false;
    std::string note;
    bool operator==(const QuotaItem&) const = default;
};

// The quota widget's preferences, kept inside the store.
struct WidgetPrefs {
    bool auto_open = false;
    bool always_on_top = true;
    bool compact = false;
    std::string theme = "auto";
    std::uint8_t opacity = 92;
    std::optional<double> x;
    std::optional<double> y;
    bool operator==(const WidgetPrefs&) const = default;
};

struct QuotaStore {
    std::uint32_t version = 0;
    WidgetPrefs widget;
    std::vector<QuotaItem> items;
    std::vector<std::string> hidden_ids;
    bool operator==(const QuotaStore&) const = default;
};

WidgetPrefs default_widget_prefs();

// The first item with exactly this id, or null.
QuotaItem* find_quota_item(std::vector<QuotaItem>& items, std::string_view id);

// Readers: an object (any key order, unknown keys skipped) or an array in field order (a longer
// one is refused); a missing member takes its default. Null is taken only for the optional
// members, and for a float, which reads as 0 (the writers write a non-finite float as null).
// Whole-number members refuse fractions, negatives and values beyond their width. Duplicate keys
// are refused by the strict text reader before these run. Failures name the member.
std::expected<QuotaItem, std::string> quota_item_from_value(const OrderedJson& value);
std::expected<ResetCardConfig, std::string> reset_card_from_value(const OrderedJson& value);
std::expected<QuotaWindow, std::string> quota_window_from_value(const OrderedJson& value);
std::expected<WidgetPrefs, std::string> widget_prefs_from_value(const OrderedJson& value);
// The same reading with `base` giving the members that are absent.
std::expected<WidgetPrefs, std::string> widget_prefs_from_value(const OrderedJson& value,
                                                                WidgetPrefs base);
std::expected<QuotaStore, std::string> quota_store_from_value(const OrderedJson& value);

// Writers: every member, in field order; absent optionals and non-finite floats as null.
OrderedJson quota_item_to_json(const QuotaItem& item);
OrderedJson quota_items_to_json(const std::vector<QuotaItem>& items);
OrderedJson widget_prefs_to_json(const WidgetPrefs& prefs);
OrderedJson quota_store_to_json(const QuotaStore& store);

}  // namespace nimbalo::ai_quota
