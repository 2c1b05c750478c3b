#pragma once
// The report card waiting for (or shown by) the report-card window.
#include <mutex>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace nimbalo::zoma_widget {

struct ZomaCard {
    std::string data_url;
    std::string filename;
    std::string date;
    std::string summary;
    std::string caption;
    std::string poster_theme;  // "light" | "dark"
    std::string angle_label;
    std::string temp_path;
    std::optional<std::string> saved_path;
};

// One card at most, copied in and out under the lock (no file or window work under it).
struct PendingZomaCard {
    std::mutex mutex;
    std::optional<ZomaCard> card;
    // Held by one card opening from writing its image until its card is stored, so the cached
    // image always belongs to the stored card.
    std::mutex opening;

    std::optional<ZomaCard> copy() {
        std::lock_guard lock(mutex);
        return card;
    }
};

inline OrderedJson zoma_card_to_json(const ZomaCard& card) {
    OrderedJson out;
    out["data_url"] = card.data_url;
    out["filename"] = card.filename;
    out["date"] = card.date;
    out["summary"] = card.summary;
    out["caption"] = card.caption;
    out["poster_theme"] = card.poster_theme;
    out["angle_label"] = card.angle_label;
    out["temp_path"] = card.temp_path;
    out["saved_path"] = card.saved_path ? OrderedJson(*card.saved_path) : OrderedJson();
    return out;
}

}  // namespace nimbalo::zoma_widget
