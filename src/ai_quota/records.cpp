#include "ai_quota/records.hpp"

#include "ai_quota/fields.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <string_view>

namespace nimbalo::ai_quota {

namespace {

using fields::describe;
using fields::Fields;

constexpr std::string_view kWindowFields[] = {"label", "remaining_pct", "reset_at_ms",
                                              "window_minutes"};
constexpr std::string_view kCardFields[] = {
    "enabled", "label", "count", "expires_at_ms", "cooldown_until_ms", "cooldown_hours"};
constexpr std::string_view kWidgetFields[] = {
    "auto_open", "always_on_top", "compact", "theme", "opacity", "x", "y"};
constexpr std::string_view kItemFields[] = {"id",
                                            "provider",
                                            "account_id",
                                            "account_label",
                                            "is_active",
                                            "name",
                                            "plan",
                                            "color",
                                            "remaining_pct",
                                            "quota_known",
                                            "cycle",
                                            "window_label",
                                            "reset_at_ms",
                                            "auto_reset",
                                            "secondary_window",
                                            "reset_card",
                                            "strengths",
                                            "source",
                                            "used_today_tokens",
                                            "used_window_tokens",
                                            "used_today_usd",
                                            "extra_accounts_count",
                                            "last_seen_ms",
                                            "usage_detail",
                                            "expiring_hint",
                                            "expiring_at_ms",
                                            "data_origin",
                                            "stale",
                                            "note"};
constexpr std::string_view kStoreFields[] = {"version", "widget", "items", "hidden_ids"};

OrderedJson number_or_null(double v) {
    return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr);
}

template <class T>
OrderedJson optional_or_null(const std::optional<T>& v) {
    return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

OrderedJson window_to_json(const QuotaWindow& w) {
    OrderedJson j = OrderedJson::object();
    j["label"] = w.label;
    j["remaining_pct"] = number_or_null(w.remaining_pct);
    j["reset_at_ms"] = w.reset_at_ms;
    j["window_minutes"] = w.window_minutes;
    return j;
}

OrderedJson card_to_json(const ResetCardConfig& c) {
    OrderedJson j = OrderedJson::object();
    j["enabled"] = c.enabled;
    j["label"] = c.label;
    j["count"] = c.count;
    j["expires_at_ms"] = optional_or_null(c.expires_at_ms);
    j["cooldown_until_ms"] = optional_or_null(c.cooldown_until_ms);
    j["cooldown_hours"] = c.cooldown_hours;
    return j;
}

}  // namespace

WidgetPrefs default_widget_prefs() {
    return WidgetPrefs{};
}

QuotaItem* find_quota_item(std::vector<QuotaItem>& items, std::string_view id) {
    for (auto& it : items)
        if (it.id == id) return &it;
    return nullptr;
}

std::expected<QuotaWindow, std::string> quota_window_from_value(const OrderedJson& value) {
    auto f = Fields::open(value, "secondary_window", kWindowFields);
    if (!f) return std::unexpected(f.error());
    QuotaWindow w;
    FIELD_TRY(f->text(0, w.label));
    FIELD_TRY(f->number(1, w.remaining_pct));
    FIELD_TRY(f->whole(2, w.reset_at_ms));
    FIELD_TRY(f->whole(3, w.window_minutes));
    return w;
}

std::expected<ResetCardConfig, std::string> reset_card_from_value(const OrderedJson& value) {
    auto f = Fields::open(value, "reset_card", kCardFields);
    if (!f) return std::unexpected(f.error());
    ResetCardConfig c;
    FIELD_TRY(f->boolean(0, c.enabled));
    FIELD_TRY(f->text(1, c.label));
    FIELD_TRY(f->whole(2, c.count));
    FIELD_TRY(f->optional_whole(3, c.expires_at_ms));
    FIELD_TRY(f->optional_whole(4, c.cooldown_until_ms));
    FIELD_TRY(f->whole(5, c.cooldown_hours));
    return c;
}

std::expected<WidgetPrefs, std::string> widget_prefs_from_value(const OrderedJson& value) {
    return widget_prefs_from_value(value, default_widget_prefs());
}

std::expected<WidgetPrefs, std::string> widget_prefs_from_value(const OrderedJson& value,
                                                                WidgetPrefs base) {
    auto f = Fields::open(value, "widget", kWidgetFields);
    if (!f) return std::unexpected(f.error());
    WidgetPrefs w = std::move(base);
    FIELD_TRY(f->boolean(0, w.auto_open));
    FIELD_TRY(f->boolean(1, w.always_on_top));
    FIELD_TRY(f->boolean(2, w.compact));
    FIELD_TRY(f->text(3, w.theme));
    FIELD_TRY(f->whole(4, w.opacity));
    FIELD_TRY(f->optional_number(5, w.x));
    FIELD_TRY(f->optional_number(6, w.y));
    return w;
}

std::expected<QuotaItem, std::string> quota_item_from_value(const OrderedJson& value) {
    auto f = Fields::open(value, "item", kItemFields);
    if (!f) return std::unexpected(f.error());
    QuotaItem it;
    FIELD_TRY(f->text(0, it.id));
    FIELD_TRY(f->text(1, it.provider));
    FIELD_TRY(f->text(2, it.account_id));
    FIELD_TRY(f->text(3, it.account_label));
    FIELD_TRY(f->boolean(4, it.is_active));
    FIELD_TRY(f->text(5, it.name));
    FIELD_TRY(f->text(6, it.plan));
    FIELD_TRY(f->text(7, it.color));
    FIELD_TRY(f->number(8, it.remaining_pct));
    FIELD_TRY(f->boolean(9, it.quota_known));
    FIELD_TRY(f->text(10, it.cycle));
    FIELD_TRY(f->text(11, it.window_label));
    FIELD_TRY(f->whole(12, it.reset_at_ms));
    FIELD_TRY(f->boolean(13, it.auto_reset));
    FIELD_TRY(f->optional_record(14, it.secondary_window, quota_window_from_value));
    FIELD_TRY(f->optional_record(15, it.reset_card, reset_card_from_value));
    FIELD_TRY(f->text(16, it.strengths));
    FIELD_TRY(f->text(17, it.source));
    FIELD_TRY(f->whole(18, it.used_today_tokens));
    FIELD_TRY(f->whole(19, it.used_window_tokens));
    FIELD_TRY(f->number(20, it.used_today_usd));
    FIELD_TRY(f->whole(21, it.extra_accounts_count));
    FIELD_TRY(f->whole(22, it.last_seen_ms));
    FIELD_TRY(f->text(23, it.usage_detail));
    FIELD_TRY(f->text(24, it.expiring_hint));
    FIELD_TRY(f->whole(25, it.expiring_at_ms));
    FIELD_TRY(f->text(26, it.data_origin));
    FIELD_TRY(f->boolean(27, it.stale));
    FIELD_TRY(f->text(28, it.note));
    return it;
}

std::expected<QuotaStore, std::string> quota_store_from_value(const OrderedJson& value) {
    auto f = Fields::open(value, "store", kStoreFields);
    if (!f) return std::unexpected(f.error());
    QuotaStore s;
    s.widget = default_widget_prefs();
    FIELD_TRY(f->whole(0, s.version));
    FIELD_TRY(f->record(1, s.widget, [](const OrderedJson& v) { return widget_prefs_from_value(v); }));
    FIELD_TRY(f->list(2, [&](const OrderedJson& v) -> std::expected<void, std::string> {
        auto item = quota_item_from_value(v);
        if (!item) return std::unexpected(item.error());
        s.items.push_back(std::move(*item));
        return {};
    }));
    FIELD_TRY(f->list(3, [&](const OrderedJson& v) -> std::expected<void, std::string> {
        if (!v.is_string())
            return std::unexpected("hidden_ids: invalid type: " + describe(v) +
                                   ", expected a string");
        s.hidden_ids.push_back(v.get<std::string>());
        return {};
    }));
    return s;
}

OrderedJson quota_item_to_json(const QuotaItem& it) {
    OrderedJson j = OrderedJson::object();
    j["id"] = it.id;
    j["provider"] = it.provider;
    j["account_id"] = it.account_id;
    j["account_label"] = it.account_label;
    j["is_active"] = it.is_active;
    j["name"] = it.name;
    j["plan"] = it.plan;
    j["color"] = it.color;
    j["remaining_pct"] = number_or_null(it.remaining_pct);
    j["quota_known"] = it.quota_known;
    j["cycle"] = it.cycle;
    j["window_label"] = it.window_label;
    j["reset_at_ms"] = it.reset_at_ms;
    j["auto_reset"] = it.auto_reset;
    j["secondary_window"] =
        it.secondary_window ? window_to_json(*it.secondary_window) : OrderedJson(nullptr);
    j["reset_card"] = it.reset_card ? card_to_json(*it.reset_card) : OrderedJson(nullptr);
    j["strengths"] = it.strengths;
    j["source"] = it.source;
    j["used_today_tokens"] = it.used_today_tokens;
    j["used_window_tokens"] = it.used_window_tokens;
    j["used_today_usd"] = number_or_null(it.used_today_usd);
    j["extra_accounts_count"] = it.extra_accounts_count;
    j["last_seen_ms"] = it.last_seen_ms;
    j["usage_detail"] = it.usage_detail;
    j["expiring_hint"] = it.expiring_hint;
    j["expiring_at_ms"] = it.expiring_at_ms;
    j["data_origin"] = it.data_origin;
    j["stale"] = it.stale;
    j["note"] = it.note;
    return j;
}

OrderedJson quota_items_to_json(const std::vector<QuotaItem>& items) {
    OrderedJson j = OrderedJson::array();
    for (const auto& it : items) j.push_back(quota_item_to_json(it));
    return j;
}

OrderedJson widget_prefs_to_json(const WidgetPrefs& w) {
    OrderedJson j = OrderedJson::object();
    j["auto_open"] = w.auto_open;
    j["always_on_top"] = w.always_on_top;
    j["compact"] = w.compact;
    j["theme"] = w.theme;
    j["opacity"] = w.opacity;
    j["x"] = w.x ? number_or_null(*w.x) : OrderedJson(nullptr);
    j["y"] = w.y ? number_or_null(*w.y) : OrderedJson(nullptr);
    return j;
}

OrderedJson quota_store_to_json(const QuotaStore& s) {
    OrderedJson j = OrderedJson::object();
    j["version"] = s.version;
    j["widget"] = widget_prefs_to_json(s.widget);
    j["items"] = quota_items_to_json(s.items);
    j["hidden_ids"] = s.hidden_ids;
    return j;
}

}  // namespace nimbalo::ai_quota
