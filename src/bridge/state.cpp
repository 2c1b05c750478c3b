#include "bridge/state.hpp"

#include <algorithm>
#include <cmath>

namespace nimbalo::bridge {

class SubscriberChannel {
  public:
    std::mutex mutex;
    std::deque<std::string> queue;
    std::size_t queued_bytes = 0;
    bool sender_alive = true;
    bool receiver_alive = true;
    std::function<void()> on_ready;  // set once, before the channel is shared
};

SubscriberSender::SubscriberSender(std::shared_ptr<SubscriberChannel> channel)
    : channel_(std::move(channel)) {}

SubscriberSender& SubscriberSender::operator=(SubscriberSender&& other) noexcept {
    if (this != &other) {
        disconnect();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

SubscriberSender::~SubscriberSender() {
    disconnect();
}

void SubscriberSender::disconnect() {
    if (!channel_) return;
    {
        std::lock_guard lock(channel_->mutex);
        channel_->sender_alive = false;
    }
    if (channel_->on_ready) channel_->on_ready();
    channel_.reset();
}

bool SubscriberSender::offer(const std::string& text) {
    {
        std::lock_guard lock(channel_->mutex);
        if (!channel_->receiver_alive || channel_->queue.size() >= kSubscriberQueueLimit ||
            channel_->queued_bytes + text.size() > kSubscriberQueueBytes)
            return false;
        channel_->queue.push_back(text);
        channel_->queued_bytes += text.size();
    }
    if (channel_->on_ready) channel_->on_ready();
    return true;
}

SubscriberReceiver::SubscriberReceiver(std::shared_ptr<SubscriberChannel> channel)
    : channel_(std::move(channel)) {}

SubscriberReceiver::~SubscriberReceiver() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver_alive = false;
    channel_->queue.clear();
    channel_->queued_bytes = 0;
}

SubscriberReceiver::Take SubscriberReceiver::take(std::string& out) {
    std::lock_guard lock(channel_->mutex);
    if (!channel_->queue.empty()) {
        out = std::move(channel_->queue.front());
        channel_->queue.pop_front();
        channel_->queued_bytes -= out.size();
        return Take::Message;
    }
    return channel_->sender_alive ? Take::Empty : Take::Disconnected;
}

SubscriberPair new_subscriber_channel(std::function<void()> on_ready) {
    auto channel = std::make_shared<SubscriberChannel>();
    channel->on_ready = std::move(on_ready);
    return {SubscriberSender(channel), SubscriberReceiver(channel)};
}

bool BridgeState::install_credentials(BridgeCredentials credentials) {
    std::lock_guard lock(credentials_mutex_);
    if (credentials_) return false;
    credentials_ = std::move(credentials);
    return true;
}

std::optional<BridgeCredentials> BridgeState::credentials() const {
    std::lock_guard lock(credentials_mutex_);
    return credentials_;
}

namespace {

Json optional_value(const std::optional<Json>& value) {
    return value ? *value : Json(nullptr);
}

// Any change of privacy or shield: labels of keys already down must not leak afterwards.
void mark_privacy_change(BridgeData& data) {
    data.visible_keys.clear();
    data.shield_changed_at = std::chrono::steady_clock::now();
}

}  // namespace

void broadcast_bridge_message(BridgeState& state, const Json& message) {
    std::string text = to_compact(message);
    std::lock_guard lock(state.subscribers_mutex);
    std::erase_if(state.subscribers, [&](SubscriberSender& sender) { return !sender.offer(text); });
}

void update_privacy_shield(BridgeState& state, shell::App& app, bool active, int source) {
    std::lock_guard lock(state.data_mutex);
    BridgeData& data = state.data;
    (source == 0 ? data.shield_secure_input : data.shield_mcp) = active;
    bool combined = data.shield_secure_input || data.shield_mcp;
    if (combined == data.shield) return;
    data.shield = combined;
    mark_privacy_change(data);
    state.shield_flag.store(combined);
    state.epoch.fetch_add(1);
    app.emit("pet-privacy-shield", Json{{"active", combined}});
    broadcast_bridge_message(state, Json{{"type", "shield"}, {"active", combined}});
}

void set_privacy_mode(BridgeState& state, shell::App& app, bool enabled) {
    std::lock_guard lock(state.data_mutex);
    if (enabled != state.data.privacy) {
        state.data.privacy = enabled;
        mark_privacy_change(state.data);
    }
    emit_pet_mcp(app, Json{{"action", "set_privacy"}, {"enabled", enabled}});
    broadcast_bridge_message(state, Json{{"type", "config"}, {"privacy", enabled}});
}

void broadcast_input(BridgeState& state, const PetInputEvent& event,
                     std::optional<KeyStamp> stamp) {
    std::lock_guard lock(state.data_mutex);
    BridgeData& data = state.data;
    bool labelled = !event.label.empty();
    if (labelled && data.shield) return;

    bool keep_label;
    if (!stamp) {
        keep_label = !labelled;
    } else {
        bool hidden =
            data.privacy || (data.shield_changed_at && stamp->at < *data.shield_changed_at);
        if (hidden) {
            data.visible_keys.erase(stamp->code);
            keep_label = !labelled;
        } else if (event.kind == "keydown") {
            data.visible_keys.insert(stamp->code);
            keep_label = true;
        } else if (event.kind == "keyup") {
            keep_label = data.visible_keys.erase(stamp->code) > 0 || !labelled;
        } else {
            keep_label = !labelled;
        }
    }

    Json payload{{"kind", event.kind}, {"label", keep_label ? event.label : std::string()}};
    if (keep_label && event.button) payload["button"] = *event.button;
    broadcast_bridge_message(state, Json{{"type", "input"}, {"payload", std::move(payload)}});
}

void broadcast_pointer(BridgeState& state, double x, double y) {
    auto coordinate = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    broadcast_bridge_message(
        state,
        Json{{"type", "pointer"}, {"payload", {{"x", coordinate(x)}, {"y", coordinate(y)}}}});
}

void apply_bridge_config(BridgeState& state, std::string skin, bool show_keyboard,
                         std::optional<Json> theme, std::optional<Json> custom_pet) {
    std::lock_guard lock(state.data_mutex);
    BridgeData& data = state.data;
    data.skin = std::move(skin);
    data.show_keyboard = show_keyboard;
    data.theme = std::move(theme);
    data.custom_pet = std::move(custom_pet);
    broadcast_bridge_message(state, Json{{"type", "config"},
                                         {"skin", data.skin},
                                         {"showKeyboard", data.show_keyboard},
                                         {"privacy", data.privacy},
                                         {"theme", optional_value(data.theme)},
                                         {"customPet", optional_value(data.custom_pet)}});
}

void put_mcp_progress(BridgeData& data, const std::string& id, std::optional<Json> entry) {
    if (!entry) {
        data.mcp_progress.erase(id);
        data.mcp_progress_order.erase(id);
        return;
    }
    data.mcp_progress[id] = std::move(*entry);
    data.mcp_progress_order[id] = ++data.mcp_progress_counter;
    while (data.mcp_progress.size() > kMaxMcpProgress) {
        auto oldest = std::ranges::min_element(
            data.mcp_progress_order, {}, [](const auto& item) { return item.second; });
        data.mcp_progress.erase(oldest->first);
        data.mcp_progress_order.erase(oldest);
    }
}

Json merge_ai_statuses(const std::vector<Json>& statuses,
                       const std::map<std::string, Json>& progress) {
    Json merged = Json::array();
    std::set<std::string> matched;
    for (const Json& status : statuses) {
        const Json* id = status.is_object() && status.contains("id") ? &status["id"] : nullptr;
        if (id && id->is_string()) {
            const std::string& key = id->get_ref<const std::string&>();
            matched.insert(key);
            if (auto it = progress.find(key); it != progress.end()) {
                merged.push_back(it->second);
                continue;
            }
        }
        merged.push_back(status);
    }
    for (const auto& [id, entry] : progress)
        if (!matched.contains(id)) merged.push_back(entry);
    return merged;
}

Json bridge_snapshot(const BridgeData& data) {
    return Json{{"ok", true},
                {"skin", data.skin},
                {"showKeyboard", data.show_keyboard},
                {"privacy", data.privacy},
                {"shield", data.shield},
                {"theme", optional_value(data.theme)},
                {"customPet", optional_value(data.custom_pet)},
                {"aiStatuses", merge_ai_statuses(data.ai_statuses, data.mcp_progress)},
                {"lastBubble", optional_value(data.last_bubble)}};
}

Json read_bridge_snapshot(BridgeState& state) {
    std::lock_guard lock(state.data_mutex);
    return bridge_snapshot(state.data);
}

std::string bridge_snapshot_text(const BridgeData& data) {
    // Members in byte order of their keys, as the snapshot object writes them.
    std::string out = "{\"aiStatuses\":[";
    bool first = true;
    auto element = [&](const Json& value) {
        if (!first) out += ',';
        first = false;
        out += to_compact(value);
    };
    std::set<std::string_view> matched;
    for (const Json& status : data.ai_statuses) {
        if (!data.mcp_progress.empty() && status.is_object()) {
            auto id = status.find("id");
            if (id != status.end() && id->is_string()) {
                const std::string& key = id->get_ref<const std::string&>();
                matched.insert(key);
                if (auto it = data.mcp_progress.find(key); it != data.mcp_progress.end()) {
                    element(it->second);
                    continue;
                }
            }
        }
        element(status);
    }
    for (const auto& [id, entry] : data.mcp_progress)
        if (!matched.contains(id)) element(entry);
    auto optional_text = [](const std::optional<Json>& value) {
        return value ? to_compact(*value) : std::string("null");
    };
    out += "],\"customPet\":" + optional_text(data.custom_pet);
    out += ",\"lastBubble\":" + optional_text(data.last_bubble);
    out += ",\"ok\":true,\"privacy\":";
    out += data.privacy ? "true" : "false";
    out += ",\"shield\":";
    out += data.shield ? "true" : "false";
    out += ",\"showKeyboard\":";
    out += data.show_keyboard ? "true" : "false";
    out += ",\"skin\":" + to_compact(Json(data.skin));
    out += ",\"theme\":" + optional_text(data.theme) + "}";
    return out;
}

std::string read_bridge_snapshot_text(BridgeState& state) {
    std::lock_guard lock(state.data_mutex);
    return bridge_snapshot_text(state.data);
}

void emit_pet_command(shell::App& app, std::string_view command) {
    app.emit("pet-command", Json(std::string(command)));
}

void emit_pet_mcp(shell::App& app, const Json& payload) {
    app.emit("pet-mcp", payload);
}

}  // namespace nimbalo::bridge
