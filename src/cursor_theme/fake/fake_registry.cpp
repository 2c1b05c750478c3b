#include "cursor_theme/fake/fake_registry.hpp"

namespace nimbalo::cursor_theme {

bool FakeCursorRegistry::is_registered(std::string_view name) {
    std::lock_guard guard(world_->lock);
    return world_->screen.contains(name);
}

std::expected<CursorImages, std::string> FakeCursorRegistry::copy(std::string_view name) {
    std::lock_guard guard(world_->lock);
    auto it = world_->screen.find(name);
    if (it == world_->screen.end() || world_->failing_copy.contains(name))
        return std::unexpected("no cursor " + std::string(name));
    return it->second;
}

std::expected<void, std::string> FakeCursorRegistry::register_cursor(std::string_view name,
                                                                     const CursorImages& images,
                                                                     bool) {
    std::lock_guard guard(world_->lock);
    if (world_->failing_register.contains(name))
        return std::unexpected("refused " + std::string(name));
    world_->screen[std::string(name)] = images;
    return {};
}

bool FakeCursorRegistry::has_backup(std::string_view name) {
    std::lock_guard guard(world_->lock);
    return world_->backups.contains(name);
}

std::expected<CursorImages, std::string> FakeCursorRegistry::copy_backup(std::string_view name) {
    std::lock_guard guard(world_->lock);
    auto it = world_->backups.find(name);
    if (it == world_->backups.end() || world_->failing_backup_copy.contains(name))
        return std::unexpected("no backup " + std::string(name));
    return it->second;
}

std::expected<void, std::string> FakeCursorRegistry::save_backup(std::string_view name,
                                                                 const CursorImages& images) {
    std::lock_guard guard(world_->lock);
    world_->backups[std::string(name)] = images;
    return {};
}

void FakeCursorRegistry::remove_backup(std::string_view name) {
    std::lock_guard guard(world_->lock);
    if (auto it = world_->backups.find(name); it != world_->backups.end())
        world_->backups.erase(it);
}

void FakeCursorRegistry::remember_user_theme() {
    std::lock_guard guard(world_->lock);
    ++world_->remembered;
}

void FakeCursorRegistry::forget_user_theme() {
    std::lock_guard guard(world_->lock);
    ++world_->forgotten;
}

void FakeCursorRegistry::activate_registered() {
    std::lock_guard guard(world_->lock);
    ++world_->activations;
}

void FakeCursorRegistry::reset() {
    std::lock_guard guard(world_->lock);
    ++world_->resets;
    world_->screen = world_->user;
}

}  // namespace nimbalo::cursor_theme
