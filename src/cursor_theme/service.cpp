#include "cursor_theme/service.hpp"

#include <vector>

#include "cursor_theme/names.hpp"

namespace nimbalo::cursor_theme {

namespace {

std::expected<std::unique_ptr<CursorRegistry>, std::string> open(const CursorThemeService& s) {
    if (!s.links().open_registry) return std::unexpected(std::string(kNoRegistry));
    return s.links().open_registry();
}

// Writes the state, reads it back and tells the pages. A state that could not be written is
// reported: the pages would otherwise show a state that is not on screen.
std::expected<CursorStatus, std::string> record(const CursorThemeService& s,
                                                const PersistedCursorState& state) {
    const auto& links = s.links();
    if (!links.data_dir)
        return std::unexpected(std::string("无法写入指针状态文件: 找不到应用数据目录"));
    if (auto written = write_cursor_state(*links.data_dir, state); !written)
        return std::unexpected("无法写入指针状态文件: " + written.error());
    CursorStatus status = read_cursor_state(*links.data_dir);
    if (links.emit) links.emit(status);
    return status;
}

void rearm_input(const CursorThemeService& s) {
    if (s.links().ensure_input_tap) s.links().ensure_input_tap();
}

struct DecodedState {
    std::span<const std::string_view> names;
    CursorImages images;
};

}  // namespace

void backup_system_cursors(CursorRegistry& registry) {
    if (registry.has_backup(kArrowName)) return;
    registry.remember_user_theme();
    for (std::string_view name : backup_cursor_names()) {
        if (!registry.is_registered(name) || registry.has_backup(name)) continue;
        auto images = registry.copy(name);
        if (images && !images->empty()) (void)registry.save_backup(name, *images);
    }
}

std::expected<CursorStatus, std::string> apply_cursor_pack_task(CursorThemeService& service,
                                                                CursorPackPayload payload) {
    if (payload.states.empty()) return std::unexpected(std::string("指针状态列表不能为空"));
    std::lock_guard guard(service.lock());
    auto registry = open(service);
    if (!registry) return std::unexpected(registry.error());
    const RegistrationParams params = registration_params(payload);

    // Every state is decoded before anything is registered: a bad strip changes nothing.
    std::vector<DecodedState> decoded;
    for (const CursorStateInput& state : payload.states) {
        auto names = names_of_state(state.id);
        if (!names) continue;
        auto images = decode_state_images(state, params);
        if (!images) return std::unexpected(images.error());
        decoded.push_back({*names, std::move(*images)});
    }

    backup_system_cursors(**registry);
    std::size_t registered = 0;
    for (const DecodedState& state : decoded)
        for (std::string_view name : state.names)
            if ((*registry)->register_cursor(name, state.images, true)) ++registered;
    (*registry)->activate_registered();
    if (registered == 0)
        return std::unexpected(std::string("未能注册任何系统指针，请检查 macOS 权限设置"));
    rearm_input(service);

    PersistedCursorState state;
    state.active = true;
    state.packId = std::move(payload.packId);
    state.packName = std::move(payload.packName);
    state.sizeId = std::move(payload.sizeId);
    state.sizePx = payload.sizePx;
    state.appliedAt = service.links().now_seconds ? service.links().now_seconds() : 0;
    return record(service, state);
}

std::expected<CursorStatus, std::string> restore_cursor_registry(CursorThemeService& service) {
    std::lock_guard guard(service.lock());
    auto registry = open(service);
    if (!registry) return std::unexpected(registry.error());
    CursorRegistry& r = **registry;
    for (std::string_view name : backup_cursor_names()) {
        if (!r.has_backup(name)) continue;
        auto images = r.copy_backup(name);
        if (!images) continue;  // kept for the next restore
        // A backup without images holds nothing of the user's; one that was not put back stays.
        if (images->empty() || r.register_cursor(name, *images, true)) r.remove_backup(name);
    }
    r.reset();
    rearm_input(service);
    return record(service, PersistedCursorState{});
}

CursorStatus current_cursor_status(const CursorThemeService& service) {
    if (!service.links().data_dir) return status_from_state({});
    return read_cursor_state(*service.links().data_dir);
}

}  // namespace nimbalo::cursor_theme
