#include "cursor_theme/service.hpp"

#include <cstdio>
#include <vector>

#include "cursor_theme/change_mark.hpp"
#include "cursor_theme/names.hpp"

namespace nimbalo::cursor_theme {

namespace {

std::expected<std::unique_ptr<CursorRegistry>, std::string> open(const CursorThemeService& s) {
    if (!s.links().open_registry) return std::unexpected(std::string(kNoRegistry));
    return s.links().open_registry();
}

// Writes the state, reads it back and tells the pages. A file that cannot be written does not
// undo what is on screen: it is logged, and the pages are told the state just made.
CursorStatus record(const CursorThemeService& s, const PersistedCursorState& state) {
    const auto& links = s.links();
    std::expected<void, std::string> written =
        links.data_dir ? write_cursor_state(*links.data_dir, state)
                       : std::unexpected(std::string("no application data folder"));
    CursorStatus status;
    if (written) {
        status = read_cursor_state(*links.data_dir);
    } else {
        std::fprintf(stderr, "[cursor] state file not written: %s\n", written.error().c_str());
        status = status_from_state(state);
    }
    if (links.emit) links.emit(status);
    return status;
}

void rearm_input(const CursorThemeService& s) {
    if (s.links().ensure_input_tap) s.links().ensure_input_tap();
}

ChangeMark mark_change(const CursorThemeService& s) {
    return s.links().data_dir ? ChangeMark::begin(*s.links().data_dir) : ChangeMark();
}

// The user's cursors back under their names, the registry reset, the inactive state recorded;
// the mark of the restore goes once that is done.
CursorStatus restore_marked(CursorThemeService& service, CursorRegistry& r, ChangeMark mark) {
    for (std::string_view name : backup_cursor_names()) {
        if (!r.has_backup(name)) continue;
        auto images = r.copy_backup(name);
        if (!images) continue;  // kept for the next restore
        // A backup without images holds nothing of the user's; one that was not put back stays.
        if (images->empty() || r.register_cursor(name, *images, true)) r.remove_backup(name);
    }
    r.reset();
    rearm_input(service);
    CursorStatus status = record(service, PersistedCursorState{});
    mark.finish();
    return status;
}

struct KnownState {
    const CursorStateInput* input;
    std::span<const std::string_view> names;
};

}  // namespace

std::vector<std::string_view> backup_system_cursors(CursorRegistry& registry) {
    std::vector<std::string_view> made;
    if (registry.has_backup(kArrowName)) return made;
    registry.remember_user_theme();
    for (std::string_view name : backup_cursor_names()) {
        if (!registry.is_registered(name) || registry.has_backup(name)) continue;
        auto images = registry.copy(name);
        if (images && !images->empty() && registry.save_backup(name, *images)) made.push_back(name);
    }
    return made;
}

std::expected<CursorStatus, std::string> apply_cursor_pack_task(CursorThemeService& service,
                                                                CursorPackPayload payload) {
    if (payload.states.empty()) return std::unexpected(std::string("指针状态列表不能为空"));
    std::lock_guard guard(service.lock());
    auto registry = open(service);
    if (!registry) return std::unexpected(registry.error());
    const RegistrationParams params = registration_params(payload);

    const std::string nothing_registered = "未能注册任何系统指针";

    // Every state is decoded before anything is registered, so that a bad strip changes
    // nothing; one state's frames at a time are in memory, here and when registering.
    std::vector<KnownState> known;
    std::size_t names = 0;
    for (const CursorStateInput& state : payload.states) {
        auto state_names = names_of_state(state.id);
        if (!state_names) continue;
        if (auto images = decode_state_images(state, params); !images)
            return std::unexpected(images.error());
        known.push_back({&state, *state_names});
        names += state_names->size();
    }
    if (names == 0) return std::unexpected(nothing_registered);

    ChangeMark mark = mark_change(service);
    CursorRegistry& r = **registry;
    const std::vector<std::string_view> backed_up = backup_system_cursors(r);
    std::size_t registered = 0;
    for (const KnownState& state : known) {
        auto images = decode_state_images(*state.input, params);
        if (!images) continue;
        for (std::string_view name : state.names)
            if (r.register_cursor(name, *images, true)) ++registered;
    }
    if (registered == 0) {
        // Nothing is on screen: the desktop keeps its own cursors, and no backup of this apply
        // stays behind to stand for them.
        for (std::string_view name : backed_up) r.remove_backup(name);
        r.forget_user_theme();
        mark.finish();
        return std::unexpected(nothing_registered);
    }
    r.activate_registered();
    rearm_input(service);

    PersistedCursorState state;
    state.active = true;
    state.packId = std::move(payload.packId);
    state.packName = std::move(payload.packName);
    state.sizeId = std::move(payload.sizeId);
    state.sizePx = payload.sizePx;
    state.appliedAt = service.links().now_seconds ? service.links().now_seconds() : 0;
    CursorStatus status = record(service, state);
    mark.finish();
    return status;
}

std::expected<CursorStatus, std::string> restore_cursor_registry(CursorThemeService& service) {
    std::lock_guard guard(service.lock());
    auto registry = open(service);
    if (!registry) return std::unexpected(registry.error());
    ChangeMark mark = mark_change(service);
    return restore_marked(service, **registry, std::move(mark));
}

void restore_unfinished_change(CursorThemeService& service) {
    std::lock_guard guard(service.lock());
    if (!service.links().data_dir) return;
    std::optional<ChangeMark> mark = ChangeMark::take_unfinished(*service.links().data_dir);
    if (!mark) return;
    std::fprintf(stderr,
                 "[cursor] a change of the cursors did not finish in an earlier run: the user's "
                 "cursors are put back\n");
    auto registry = open(service);
    if (!registry) {
        // The mark stays for the next start.
        std::fprintf(stderr, "[cursor] the cursors could not be put back: %s\n",
                     registry.error().c_str());
        return;
    }
    (void)restore_marked(service, **registry, std::move(*mark));
}

CursorStatus current_cursor_status(const CursorThemeService& service) {
    if (!service.links().data_dir) return status_from_state({});
    return read_cursor_state(*service.links().data_dir);
}

}  // namespace nimbalo::cursor_theme
