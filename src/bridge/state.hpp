#pragma once
// The bridge's process-wide state: what the pet looks like and shows, the AI statuses to show,
// privacy mode and the privacy shield, the bound port, the set-once credentials and the open
// event streams. Every change the overlay must see goes through the operations below, which
// change `BridgeData` under the data lock and push one message to every event stream.
//
// Lock order: the data lock before the subscriber lock, never the reverse.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "shell/app.hpp"

namespace nimbalo::bridge {

using SteadyTime = std::chrono::steady_clock::time_point;

struct BridgeCredentials {
    std::string obs_key;  // overlay key, 32 hex digits as stored
    std::string token;    // bearer token, 32 lowercase hex digits
};

struct BridgeData {
    std::string skin = "capybara";
    bool show_keyboard = true;
    std::optional<Json> theme;
    std::optional<Json> custom_pet;
    std::optional<Json> last_bubble;
    std::vector<Json> ai_statuses;             // the monitor's AiStatus values
    std::map<std::string, Json> mcp_progress;  // agent-reported entries by id
    // When each entry was last reported (a counter, so ties cannot happen): the oldest goes
    // first when the map is full.
    std::map<std::string, std::uint64_t> mcp_progress_order;
    std::uint64_t mcp_progress_counter = 0;
    bool privacy = false;
    bool shield = false;
    bool shield_secure_input = false;  // source 0
    bool shield_mcp = false;           // source 1
    std::optional<SteadyTime> shield_changed_at;
    std::set<std::uint16_t> visible_keys;
};

// A bounded queue of ready-serialised messages between one broadcaster side and one event
// stream. The sender side offers without blocking; the receiver waits with a deadline.
inline constexpr std::size_t kSubscriberQueueLimit = 128;
inline constexpr std::size_t kSubscriberQueueBytes = 4 * 1024 * 1024;

class SubscriberChannel;

class SubscriberSender {
  public:
    explicit SubscriberSender(std::shared_ptr<SubscriberChannel> channel);
    SubscriberSender(SubscriberSender&&) noexcept = default;
    SubscriberSender& operator=(SubscriberSender&& other) noexcept;
    ~SubscriberSender();
    // False when the queue is full or the receiver is gone (the sender should be dropped).
    bool offer(const std::string& text);

  private:
    void disconnect();
    std::shared_ptr<SubscriberChannel> channel_;
};

class SubscriberReceiver {
  public:
    explicit SubscriberReceiver(std::shared_ptr<SubscriberChannel> channel);
    SubscriberReceiver(SubscriberReceiver&&) noexcept = default;
    ~SubscriberReceiver();

    enum class Take { Message, Empty, Disconnected };
    // The next queued message into `out`, without waiting: empty while none is queued,
    // disconnected once the sender is gone and nothing is queued. Dropping the receiver drops
    // the sender at the next broadcast.
    Take take(std::string& out);

  private:
    std::shared_ptr<SubscriberChannel> channel_;
};

struct SubscriberPair {
    SubscriberSender sender;
    SubscriberReceiver receiver;
};
// `on_ready`, when given, runs on the sender's thread after each message it queues and once
// the sender is gone, so that the receiver learns of either without polling.
SubscriberPair new_subscriber_channel(std::function<void()> on_ready = {});

struct BridgeState {
    std::atomic<std::uint64_t> epoch{0};
    std::atomic<std::uint16_t> port{27520};
    std::atomic<bool> shield_flag{false};

    std::mutex data_mutex;
    BridgeData data;

    std::mutex subscribers_mutex;
    std::vector<SubscriberSender> subscribers;

    // Set once; later calls are refused. Safe to read from any thread.
    bool install_credentials(BridgeCredentials credentials);
    std::optional<BridgeCredentials> credentials() const;

  private:
    mutable std::mutex credentials_mutex_;
    std::optional<BridgeCredentials> credentials_;
};

// One global input event as the pages and the overlay see it.
struct PetInputEvent {
    std::string kind;  // keydown, keyup, mousedown, mouseup, ready
    std::string label;
    std::optional<std::string> button;
};

// Key code and the steady-clock moment the input layer saw the key.
struct KeyStamp {
    std::uint16_t code = 0;
    SteadyTime at;
};

// Shield source 0 is the system's secure input, 1 an agent over MCP.
void update_privacy_shield(BridgeState& state, shell::App& app, bool active, int source);
void set_privacy_mode(BridgeState& state, shell::App& app, bool enabled);
void broadcast_input(BridgeState& state, const PetInputEvent& event, std::optional<KeyStamp> stamp);
void broadcast_pointer(BridgeState& state, double x, double y);
void apply_bridge_config(BridgeState& state, std::string skin, bool show_keyboard,
                         std::optional<Json> theme, std::optional<Json> custom_pet);
// Serialises once and offers the text to every subscriber; full or closed ones are dropped.
void broadcast_bridge_message(BridgeState& state, const Json& message);

// Agents may report any number of ids; beyond this many the longest-unreported entry is dropped.
inline constexpr std::size_t kMaxMcpProgress = 64;
// Caller holds the data lock. Stores an agent's entry (replacing the id's earlier one), or
// removes the id's entry when `entry` is none.
void put_mcp_progress(BridgeData& data, const std::string& id, std::optional<Json> entry);

// Caller holds the data lock.
Json bridge_snapshot(const BridgeData& data);
Json read_bridge_snapshot(BridgeState& state);
// The snapshot as compact JSON text, written straight from the data: the bytes of
// to_compact(bridge_snapshot(data)) without a copy of every status first. Caller holds the lock.
std::string bridge_snapshot_text(const BridgeData& data);
std::string read_bridge_snapshot_text(BridgeState& state);
Json merge_ai_statuses(const std::vector<Json>& statuses,
                       const std::map<std::string, Json>& progress);

// `pet-command` with the command text, and `pet-mcp` with a payload, to every window.
void emit_pet_command(shell::App& app, std::string_view command);
void emit_pet_mcp(shell::App& app, const Json& payload);

}  // namespace nimbalo::bridge
