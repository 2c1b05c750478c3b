#pragma once
// Applying a cursor pack and restoring the user's cursors. One lock serialises every apply and
// restore, so the registry and the state file always end as the last finished task left them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cursor_theme/pack.hpp"
#include "cursor_theme/registry.hpp"
#include "cursor_theme/state.hpp"

namespace nimbalo::cursor_theme {

struct CursorThemeLinks {
    // The application data folder; none when it cannot be known.
    std::optional<std::filesystem::path> data_dir;
    std::function<std::expected<std::unique_ptr<CursorRegistry>, std::string>()> open_registry;
    std::function<void()> ensure_input_tap;
    std::function<void(const CursorStatus&)> emit;  // cursor-theme-changed to every page
    std::function<std::uint64_t()> now_seconds;
};

class CursorThemeService {
  public:
    explicit CursorThemeService(CursorThemeLinks links) : links_(std::move(links)) {}
    const CursorThemeLinks& links() const { return links_; }
    std::mutex& lock() { return lock_; }

  private:
    CursorThemeLinks links_;
    std::mutex lock_;
};

// The text when no display server can take cursors.
inline constexpr const char* kNoRegistry = "无法连接 X11 显示服务器，无法更换系统鼠标指针";

// Copies the user's own cursors to backups, unless the arrow's backup exists already; the names
// it backed up.
std::vector<std::string_view> backup_system_cursors(CursorRegistry& registry);

std::expected<CursorStatus, std::string> apply_cursor_pack_task(CursorThemeService& service,
                                                                CursorPackPayload payload);
std::expected<CursorStatus, std::string> restore_cursor_registry(CursorThemeService& service);

// At start: an apply or restore that an earlier run left unfinished (killed, crashed) left
// cursors on screen that the state file does not tell of; they are restored, which records and
// tells the inactive state. Nothing happens without such a change.
void restore_unfinished_change(CursorThemeService& service);

// The status of the state file (default state when it cannot be read).
CursorStatus current_cursor_status(const CursorThemeService& service);

}  // namespace nimbalo::cursor_theme
