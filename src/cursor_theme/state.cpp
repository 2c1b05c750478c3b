#include "cursor_theme/state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "common/fs.hpp"

namespace nimbalo::cursor_theme {

namespace {

template <class T>
OrderedJson or_null(const std::optional<T>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Reads an optional key of the stored record; a wrong type fails the whole reading.
template <class T>
std::expected<std::optional<T>, std::string> optional_key(const OrderedJson& object,
                                                          const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<T>{};
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return std::unexpected(std::string(key) + ": not a string");
        return std::optional<T>(found->template get<std::string>());
    } else {
        if (!found->is_number_unsigned() && !(found->is_number_integer() && *found >= 0))
            return std::unexpected(std::string(key) + ": not an unsigned integer");
        auto value = found->template get<std::uint64_t>();
        if (value > std::numeric_limits<T>::max())
            return std::unexpected(std::string(key) + ": out of range");
        return std::optional<T>(static_cast<T>(value));
    }
}

}  // namespace

std::filesystem::path cursor_state_path(const std::filesystem::path& data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    return data_dir / kCursorStateFile;
}

std::string cursor_state_bytes(const PersistedCursorState& s) {
    OrderedJson object = OrderedJson::object();
    object["active"] = s.active;
    object["packId"] = or_null(s.packId);
    object["packName"] = or_null(s.packName);
    object["sizeId"] = or_null(s.sizeId);
    object["sizePx"] = or_null(s.sizePx);
    object["activeDir"] = or_null(s.activeDir);
    object["appliedAt"] = or_null(s.appliedAt);
    return to_pretty(object);
}

std::expected<PersistedCursorState, std::string> parse_cursor_state(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed) return std::unexpected(parsed.error());
    const OrderedJson& object = *parsed;
    if (!object.is_object()) return std::unexpected(std::string("not an object"));
    auto active = object.find("active");
    if (active == object.end()) return std::unexpected(std::string("missing active"));
    if (!active->is_boolean()) return std::unexpected(std::string("active: not a boolean"));
    PersistedCursorState state;
    state.active = active->get<bool>();
    auto read_text = [&](const char* key,
                         std::optional<std::string>& out) -> std::expected<void, std::string> {
        auto v = optional_key<std::string>(object, key);
        if (!v) return std::unexpected(v.error());
        out = std::move(*v);
        return {};
    };
    for (auto [key, out] :
         {std::pair{"packId", &state.packId}, std::pair{"packName", &state.packName},
          std::pair{"sizeId", &state.sizeId}, std::pair{"activeDir", &state.activeDir}})
        if (auto r = read_text(key, *out); !r) return std::unexpected(r.error());
    auto size = optional_key<std::uint32_t>(object, "sizePx");
    if (!size) return std::unexpected(size.error());
    state.sizePx = *size;
    auto at = optional_key<std::uint64_t>(object, "appliedAt");
    if (!at) return std::unexpected(at.error());
    state.appliedAt = *at;
    return state;
}

std::expected<void, std::string> write_cursor_state(const std::filesystem::path& data_dir,
                                                    const PersistedCursorState& state) {
    const std::string bytes = cursor_state_bytes(state);
    const auto path = cursor_state_path(data_dir);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(path.string() + ": " + errno_text(errno));
    const bool written = write_all(fd, bytes);
    const int write_error = errno;
    if (::close(fd) != 0 && written) return std::unexpected(path.string() + ": " + errno_text(errno));
    if (!written) return std::unexpected(path.string() + ": " + errno_text(write_error));
    return {};
}

CursorStatus status_from_state(const PersistedCursorState& s) {
    CursorStatus status;
    status.active = s.active;
    status.packId = s.packId;
    status.packName = s.packName;
    status.sizeId = s.sizeId;
    status.sizePx = s.sizePx;
    status.appliedAt = s.appliedAt;
    return status;
}

CursorStatus read_cursor_state(const std::filesystem::path& data_dir) {
    auto text = read_file(cursor_state_path(data_dir), 1 << 20);
    if (!text) return status_from_state({});
    auto state = parse_cursor_state(*text);
    return status_from_state(state ? *state : PersistedCursorState{});
}

OrderedJson cursor_status_to_value(const CursorStatus& s) {
    OrderedJson object = OrderedJson::object();
    object["active"] = s.active;
    object["packId"] = or_null(s.packId);
    object["packName"] = or_null(s.packName);
    object["sizeId"] = or_null(s.sizeId);
    object["sizePx"] = or_null(s.sizePx);
    object["appliedAt"] = or_null(s.appliedAt);
    object["platform"] = s.platform;
    object["supported"] = s.supported;
    return object;
}

std::string cursor_status_to_json(const CursorStatus& status) {
    return to_compact(cursor_status_to_value(status));
}

}  // namespace nimbalo::cursor_theme
