#pragma once
// The cursor registry: where cursor images live under cursor names. On X11 the system names are
// X cursor names ("left_ptr", "xterm", ...) served from a Nimbalo cursor theme, and the backups
// are cursor files in the application data folder; tests use an in-memory registry.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbalo::cursor_theme {

// One frame: premultiplied ARGB pixels (0xAARRGGBB), row by row.
struct CursorFrame {
    std::uint32_t nominal_size = 0;  // the cursor size this frame is meant for
    std::uint32_t width = 0, height = 0;
    std::uint32_t xhot = 0, yhot = 0;
    std::uint32_t delay_ms = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const CursorFrame&) const = default;
};

// All frames of one cursor, every nominal size together (one cursor file).
using CursorImages = std::vector<CursorFrame>;

class CursorRegistry {
  public:
    virtual ~CursorRegistry() = default;

    // System names: the user's own cursor, or the one this program registered under the name.
    virtual bool is_registered(std::string_view name) = 0;
    virtual std::expected<CursorImages, std::string> copy(std::string_view name) = 0;
    // `instant`: cursors already on screen change at once.
    virtual std::expected<void, std::string> register_cursor(std::string_view name,
                                                             const CursorImages& images,
                                                             bool instant) = 0;

    // Backups of the user's own cursors, kept across runs.
    virtual bool has_backup(std::string_view name) = 0;
    virtual std::expected<CursorImages, std::string> copy_backup(std::string_view name) = 0;
    virtual std::expected<void, std::string> save_backup(std::string_view name,
                                                         const CursorImages& images) = 0;
    virtual void remove_backup(std::string_view name) = 0;

    // Before the first backup: remember which cursor theme the user had.
    virtual void remember_user_theme() = 0;
    // Forgets it again while no backup stands for the set (an apply that registered nothing).
    virtual void forget_user_theme() = 0;
    // After an apply: the registered cursors become the ones new windows get.
    virtual void activate_registered() = 0;
    // After a restore: drops every registration, shows the user's theme again (also for names
    // without a backup) and puts the user's theme setting back.
    virtual void reset() = 0;
};

// Opens the registry of this desktop, its backups kept in the application data folder, or says
// why there is none.
using CursorRegistryOpener = std::expected<std::unique_ptr<CursorRegistry>, std::string> (*)(
    const std::filesystem::path& data_dir);

}  // namespace nimbalo::cursor_theme
