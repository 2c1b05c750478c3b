#include "ai_monitor/custom_status.hpp"

#include "common/fs.hpp"
#include "common/json.hpp"

namespace nimbalo::ai_monitor {

namespace {

constexpr std::size_t kDetailWidth = 56;
constexpr std::uint64_t kAttentionMaxAgeMs = 35'000;
constexpr std::uint64_t kWorkingMaxAgeMs = 90'000;
// Larger files are not status files; they are left unread like malformed ones.
constexpr std::uint64_t kFileMax = 4ull * 1024 * 1024;

using Fail = std::unexpected<std::string>;

std::expected<std::string, std::string> text_of(const OrderedJson& v, std::string_view key) {
    if (!v.is_string()) return Fail("\"" + std::string(key) + "\" must be a string");
    return v.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> name_of(const OrderedJson& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto s = text_of(v, "name");
    if (!s) return Fail(s.error());
    return std::optional<std::string>(*s);
}

std::expected<std::uint64_t, std::string> time_of(const OrderedJson& v) {
    if (!v.is_number_unsigned()) return Fail("\"updated_at\" must be an unsigned integer");
    return v.get<std::uint64_t>();
}

std::expected<CustomOverrideEntry, std::string> entry_from_object(const OrderedJson& obj) {
    CustomOverrideEntry e;
    bool has_id = false, has_state = false;
    for (const auto& [key, value] : obj.items()) {
        if (key == "id") {
            auto s = text_of(value, key);
            if (!s) return Fail(s.error());
            e.id = *s;
            has_id = true;
        } else if (key == "name") {
            auto n = name_of(value);
            if (!n) return Fail(n.error());
            e.name = *n;
        } else if (key == "state") {
            auto s = text_of(value, key);
            if (!s) return Fail(s.error());
            e.state = *s;
            has_state = true;
        } else if (key == "detail") {
            auto s = text_of(value, key);
            if (!s) return Fail(s.error());
            e.detail = *s;
        } else if (key == "updated_at") {
            auto t = time_of(value);
            if (!t) return Fail(t.error());
            e.updated_at = *t;
        }
    }
    if (!has_id) return Fail("missing \"id\"");
    if (!has_state) return Fail("missing \"state\"");
    return e;
}

std::expected<CustomOverrideEntry, std::string> entry_from_array(const OrderedJson& arr) {
    if (arr.size() < 3 || arr.size() > 5) return Fail("an entry array holds 3 to 5 values");
    CustomOverrideEntry e;
    auto id = text_of(arr[0], "id");
    if (!id) return Fail(id.error());
    e.id = *id;
    auto name = name_of(arr[1]);
    if (!name) return Fail(name.error());
    e.name = *name;
    auto state = text_of(arr[2], "state");
    if (!state) return Fail(state.error());
    e.state = *state;
    if (arr.size() > 3) {
        auto detail = text_of(arr[3], "detail");
        if (!detail) return Fail(detail.error());
        e.detail = *detail;
    }
    if (arr.size() > 4) {
        auto t = time_of(arr[4]);
        if (!t) return Fail(t.error());
        e.updated_at = *t;
    }
    return e;
}

}  // namespace

std::expected<std::vector<CustomOverrideEntry>, std::string> parse_custom_status_file(
    std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc) return Fail(doc.error());
    if (!doc->is_array()) return Fail("the file must hold an array");
    std::vector<CustomOverrideEntry> entries;
    for (const auto& item : *doc) {
        std::expected<CustomOverrideEntry, std::string> e =
            item.is_object()  ? entry_from_object(item)
            : item.is_array() ? entry_from_array(item)
                              : Fail("an entry must be an object or an array");
        if (!e) return Fail(e.error());
        entries.push_back(std::move(*e));
    }
    return entries;
}

void apply_custom_status_file(const Places& places, std::uint64_t now,
                              const std::map<std::string, std::uint64_t>& dismissed_at,
                              CustomMemory& memory, AiStatusList& list) {
    std::optional<Stamp> stamp;
    std::filesystem::path file;
    for (const char* folder : {".config/nimbalo", ".config/tappix"}) {
        file = places.home / folder / "ai-status.json";
        if ((stamp = file_stamp(file))) break;
    }
    if (!stamp) return;
    if (*stamp != memory.stamp) {
        memory.stamp = *stamp;
        if (auto bytes = read_tool_file(file, kFileMax)) {
            if (auto entries = parse_custom_status_file(*bytes))
                memory.entries = std::move(*entries);
        }
    }

    for (const auto& entry : memory.entries) {
        const std::uint64_t t = entry.updated_at != 0 ? entry.updated_at : stamp->mtime_ms;
        const std::uint64_t age = age_ms(now, t);
        if (entry.state == "attention") {
            auto d = dismissed_at.find(entry.id);
            if (age > kAttentionMaxAgeMs || t <= (d == dismissed_at.end() ? 0 : d->second))
                continue;
        } else if (entry.state == "working") {
            if (t != 0 && age > kWorkingMaxAgeMs) continue;
        }
        auto found = std::find_if(list.begin(), list.end(),
                                  [&](const AiStatus& s) { return s.id == entry.id; });
        if (found != list.end()) {
            found->installed = true;
            found->state = entry.state;
            if (!entry.detail.empty()) found->detail = clean_snippet(entry.detail, kDetailWidth);
            found->updated_at = t;
        } else if (entry.state == "working" || entry.state == "attention") {
            list.push_back(AiStatus{entry.id, entry.name.value_or(entry.id), entry.state,
                                    clean_snippet(entry.detail, kDetailWidth), t, true,
                                    std::nullopt});
        }
    }
}

}  // namespace nimbalo::ai_monitor
