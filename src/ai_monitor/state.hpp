#pragma once
// The monitor's shared state: switched-off tools, the wake signal, the scan memory, the
// published status list and the on/off switch, each under its own lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ai_monitor/custom_status.hpp"
#include "ai_monitor/places.hpp"
#include "ai_monitor/readers/antigravity.hpp"
#include "ai_monitor/readers/claude.hpp"
#include "ai_monitor/readers/codex.hpp"
#include "ai_monitor/readers/deepseek_harness.hpp"
#include "ai_monitor/readers/devin.hpp"
#include "ai_monitor/readers/doubao.hpp"
#include "ai_monitor/readers/orca.hpp"
#include "ai_monitor/readers/trae.hpp"
#include "ai_monitor/readers/workbuddy.hpp"
#include "ai_monitor/status.hpp"
#include "ai_monitor/throughput.hpp"
#include "common/json.hpp"

namespace nimbalo::ai_monitor {

// Memory kept from one scan to the next; in memory only.
struct AiScanCache {
    CustomMemory custom;
    std::map<std::string, std::uint64_t> dismissed_at;
    std::map<std::string, std::string> last_states;
    bool initialized = false;
    OrcaMemory orca;
    AntigravityMemory antigravity;
    WorkBuddyMemory workbuddy;
    ClaudeMemory claude;
    CodexMemory codex;
    TraeMemory trae;
    DevinMemory devin;
    DshMemory deepseek_harness;
    DoubaoMemory doubao;
    DoubaoMemory doubao_work;
};

// One AI row of the tray: with the task's own detail, and as privacy mode shows it.
struct TrayAiRowTexts {
    std::string tool_id;
    std::string text;
    std::string private_text;
};

// The tray's AI rows (one per built-in tool present in the list), the AI submenu's text and
// the tray icon's tooltip.
struct TrayAiTexts {
    std::vector<TrayAiRowTexts> rows;
    std::string submenu;
    std::string tooltip;
};

// Brings an application to the front, or starts it. True when it succeeded.
class AppActivator {
  public:
    virtual ~AppActivator() = default;
    virtual bool activate(const std::string& app_name) = 0;
};

// What the monitor reaches outside itself. Set by the setup step before the monitor starts and
// not changed afterwards; an empty member is skipped.
struct AiMonitorLinks {
    // Sends `ai-status` with the list to every page.
    std::function<void(const Json& payload)> emit_status;
    // Replaces the bridge's copy of the list and broadcasts the merged list.
    std::function<void(const AiStatusList&)> publish_bridge;
    // Removes an agent's progress entry of that id from the bridge (broadcasting the merged
    // list when one was removed).
    std::function<void(const std::string& id)> remove_agent_progress;
    // Writes the AI rows, the submenu text and the tooltip (the tray hands them to the main
    // thread without waiting).
    std::function<void(const TrayAiTexts&)> publish_tray;
    // Adds throughput figures to the entries that have them.
    std::function<void(const Places&, std::uint64_t now, AiStatusList&)> add_throughput =
        add_ai_throughput;
    // Runs a job off the calling thread (the shell's blocking pool).
    std::function<void(std::function<void()>)> run_in_background;
    std::shared_ptr<AppActivator> activator;
    std::filesystem::path system_root = "/";
};

struct AiMonitorState {
    std::mutex disabled_lock;
    std::set<std::string> disabled;

    std::mutex wake_lock;
    bool wake = false;
    std::condition_variable wake_signal;

    std::mutex scan_lock;  // held for a whole scan
    AiScanCache scan_cache;

    std::mutex statuses_lock;
    AiStatusList statuses = default_ai_statuses();

    std::atomic<bool> enabled{true};

    // Serialises publishing so the list published last is always the one stored last.
    std::mutex publish_lock;

    AiMonitorLinks links;
};

}  // namespace nimbalo::ai_monitor
