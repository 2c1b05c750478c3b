#pragma once
// An in-memory cursor registry for tests. Registries opened on one world share it, as every
// registry opened on one display shares the server's cursors.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cursor_theme/registry.hpp"

namespace nimbalo::cursor_theme {

struct FakeCursorWorld {
    std::mutex lock;
    std::map<std::string, CursorImages, std::less<>> user;    // the user's own theme
    std::map<std::string, CursorImages, std::less<>> screen;  // what each name shows now
    std::map<std::string, CursorImages, std::less<>> backups;
    std::set<std::string, std::less<>> failing_copy, failing_register, failing_backup_copy;
    int remembered = 0, forgotten = 0, activations = 0, resets = 0;
};

class FakeCursorRegistry : public CursorRegistry {
  public:
    explicit FakeCursorRegistry(std::shared_ptr<FakeCursorWorld> world)
        : world_(std::move(world)) {}

    bool is_registered(std::string_view name) override;
    std::expected<CursorImages, std::string> copy(std::string_view name) override;
    std::expected<void, std::string> register_cursor(std::string_view name,
                                                     const CursorImages& images,
                                                     bool instant) override;
    bool has_backup(std::string_view name) override;
    std::expected<CursorImages, std::string> copy_backup(std::string_view name) override;
    std::expected<void, std::string> save_backup(std::string_view name,
                                                 const CursorImages& images) override;
    void remove_backup(std::string_view name) override;
    void remember_user_theme() override;
    void forget_user_theme() override;
    void activate_registered() override;
    void reset() override;

  private:
    std::shared_ptr<FakeCursorWorld> world_;
};

}  // namespace nimbalo::cursor_theme
