#pragma once
// The user's own status file "ai-status.json": overrides for the built-in tools and tools of
// the user's own, read strictly and applied at every scan.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai_monitor/places.hpp"
#include "ai_monitor/reading.hpp"
#include "ai_monitor/status.hpp"

namespace nimbalo::ai_monitor {

struct CustomOverrideEntry {
    std::string id;
    std::optional<std::string> name;
    std::string state;
    std::string detail;
    std::uint64_t updated_at = 0;
    bool operator==(const CustomOverrideEntry&) const = default;
};

struct CustomMemory {
    Stamp stamp;
    std::vector<CustomOverrideEntry> entries;  // of the last file read successfully
};

// An array of entries, each an object or an array [id, name, state, detail?, updated_at?].
// Any duplicate key, missing or mistyped value or trailing text makes the whole file invalid.
std::expected<std::vector<CustomOverrideEntry>, std::string> parse_custom_status_file(
    std::string_view text);

// Reads the file again when its stamp changed, then lays its entries over `list`.
void apply_custom_status_file(const Places& places, std::uint64_t now,
                              const std::map<std::string, std::uint64_t>& dismissed_at,
                              CustomMemory& memory, AiStatusList& list);

}  // namespace nimbalo::ai_monitor
