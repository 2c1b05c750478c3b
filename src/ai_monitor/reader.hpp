#pragma once
// What every reader is given. A reader returns one status for its tool and never fails.
#include <cstdint>
#include <map>
#include <string>

#include "ai_monitor/places.hpp"
#include "ai_monitor/status.hpp"

namespace nimbalo::ai_monitor {

struct ReaderInput {
    const Places& places;
    std::uint64_t now;        // one clock reading for the whole scan
    std::uint64_t dismissed;  // the tool's last dismissal, 0 when none
    bool first_scan;          // no scan has completed since start
    const std::map<std::string, std::string>& last_states;
    bool orca_disabled = false;  // Orca is switched off (Antigravity then shows its sessions)
};

}  // namespace nimbalo::ai_monitor
