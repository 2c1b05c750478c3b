#pragma once
// What the cursor themes remember: the state file "cursor-theme-state.json" in the application
// data folder, and the CursorStatus every cursor command answers with.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace nimbalo::cursor_theme {

struct PersistedCursorState {
    bool active = false;
    std::optional<std::string> packId, packName, sizeId;
    std::optional<std::uint32_t> sizePx;
    std::optional<std::string> activeDir;    // always written as null
    std::optional<std::uint64_t> appliedAt;  // seconds since the epoch
    bool operator==(const PersistedCursorState&) const = default;
};

struct CursorStatus {
    bool active = false;
    std::optional<std::string> packId, packName, sizeId;
    std::optional<std::uint32_t> sizePx;
    std::optional<std::uint64_t> appliedAt;
    std::string platform = "linux";
    bool supported = true;
    bool operator==(const CursorStatus&) const = default;
};

inline constexpr const char* kCursorStateFile = "cursor-theme-state.json";
inline constexpr const char* kCursorThemeChanged = "cursor-theme-changed";

// The state file inside `data_dir`; the folder is created (0777 less the umask), a failure to
// create it is left to the write or read that follows.
std::filesystem::path cursor_state_path(const std::filesystem::path& data_dir);

// The stored form: one key per line, two-space indent, no line end after the closing brace.
std::string cursor_state_bytes(const PersistedCursorState& state);
// Strict reading: `active` required, other known keys optional, unknown keys ignored; duplicate
// keys, wrong types and trailing content make the text unreadable.
std::expected<PersistedCursorState, std::string> parse_cursor_state(std::string_view text);

// Overwrites the file in place; the failure is returned so that callers can report it.
std::expected<void, std::string> write_cursor_state(const std::filesystem::path& data_dir,
                                                    const PersistedCursorState& state);
// The status from the file, or from the default state when the file cannot be read.
CursorStatus read_cursor_state(const std::filesystem::path& data_dir);

CursorStatus status_from_state(const PersistedCursorState& state);
OrderedJson cursor_status_to_value(const CursorStatus& status);
std::string cursor_status_to_json(const CursorStatus& status);

}  // namespace nimbalo::cursor_theme
