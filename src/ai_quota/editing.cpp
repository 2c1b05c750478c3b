#include "ai_quota/editing.hpp"

#include <algorithm>
#include <functional>

#include "ai_quota/store.hpp"
#include "common/clock.hpp"
#include "common/home.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace {

const std::string kNoHome = "无法定位用户主目录";
const std::string kDefaultColor = "#38bdf8";

using Change = std::function<std::expected<void, std::string>(QuotaStore&)>;

// Home, lock, load, change, save, unlock, refresh.
std::expected<Dashboard, std::string> edit_store(std::uint64_t since_ms, std::uint64_t now,
                                                 const Change& change) {
    auto home = home_dir();
    if (!home) return std::unexpected(kNoHome);
    {
        auto lock = lock_quota_store(*home);
        if (!lock) return std::unexpected(lock.error());
        auto store = load_quota_store(*home);
        if (!store) return std::unexpected(store.error());
        if (auto changed = change(*store); !changed) return std::unexpected(changed.error());
        if (auto saved = save_quota_store(*home, *store); !saved)
            return std::unexpected(saved.error());
    }
    return refresh_quotas(*home, since_ms, now);
}

// ASCII letters, digits and "-.:_", lower-cased.
std::string filter_id(std::string_view id) {
    std::string out;
    for (char c : id) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == ':' || c == '_')
            out += c;
    }
    return out;
}

}  // namespace

std::expected<Dashboard, std::string> save_ai_quota_item_task(QuotaItem item,
                                                              std::uint64_t since_ms,
                                                              std::uint64_t now) {
    return edit_store(since_ms, now, [&](QuotaStore& store) -> std::expected<void, std::string> {
        // An id already stored is taken as it is, so that editing an item never duplicates it;
        // only new ids are brought into the filtered form.
        if (!find_quota_item(store.items, item.id)) {
            std::string id = filter_id(item.id);
            if (id.empty()) {
                std::string provider(trim_unicode(item.provider));
                id = (provider.empty() ? std::string("custom") : provider) +
                     "::" + std::to_string(now);
            }
            item.id = std::move(id);
        }
        if (trim_unicode(item.provider).empty()) item.provider = provider_from_id(item.id);
        if (trim_unicode(item.color).empty()) item.color = kDefaultColor;
        if (trim_unicode(item.source).empty() || (item.quota_known && item.source == "local-obs"))
            item.source = "manual";
        item.remaining_pct = std::clamp(item.remaining_pct, 0.0, 100.0);
        std::erase(store.hidden_ids, item.id);
        if (QuotaItem* stored = find_quota_item(store.items, item.id))
            *stored = std::move(item);
        else
            store.items.push_back(std::move(item));
        return {};
    });
}

std::expected<Dashboard, std::string> delete_ai_quota_item_task(const std::string& id,
                                                                std::uint64_t since_ms,
                                                                std::uint64_t now) {
    return edit_store(since_ms, now, [&](QuotaStore& store) -> std::expected<void, std::string> {
        std::erase_if(store.items, [&](const QuotaItem& it) { return it.id == id; });
        if (!id.empty() && std::find(store.hidden_ids.begin(), store.hidden_ids.end(), id) ==
                               store.hidden_ids.end())
            store.hidden_ids.push_back(id);
        return {};
    });
}

std::expected<Dashboard, std::string> use_ai_reset_card_task(const std::string& id,
                                                             std::uint64_t since_ms,
                                                             std::uint64_t now) {
    return edit_store(since_ms, now, [&](QuotaStore& store) -> std::expected<void, std::string> {
        QuotaItem* it = find_quota_item(store.items, id);
        if (!it) return std::unexpected("未找到对应 AI 订阅");
        if (!it->reset_card) return std::unexpected("该订阅未配置重置卡");
        ResetCardConfig& card = *it->reset_card;
        if (!card.enabled) return std::unexpected("重置卡未启用");
        if (card.cooldown_until_ms && *card.cooldown_until_ms > now)
            return std::unexpected("重置卡冷却中，还需 " +
                                   format_countdown(*card.cooldown_until_ms - now));
        if (card.count == 0) return std::unexpected("可用重置卡数量为 0");
        it->quota_known = true;
        it->remaining_pct = 100;
        it->reset_at_ms = saturating_add(now, cycle_ms(it->cycle));
        card.count -= 1;
        if (card.cooldown_hours > 0)
            card.cooldown_until_ms =
                saturating_add(now, static_cast<std::uint64_t>(card.cooldown_hours) * 3'600'000);
        return {};
    });
}

}  // namespace nimbalo::ai_quota
