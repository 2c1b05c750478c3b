#pragma once
// The quota store: one JSON file per user holding the board's items, the ids the user deleted and
// the quota widget's preferences. Every read-modify-write holds the exclusive lock on the sibling
// lock file from load to save, in this process and across processes.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai_quota/records.hpp"

namespace nimbalo::ai_quota {

inline constexpr std::uint32_t kQuotaStoreVersion = 4;

// ~/.config/nimbalo/ai-quotas.json, beside the app's other files.
std::filesystem::path quota_store_path(const std::filesystem::path& home);

// Holds the store lock; destroying it closes the lock file and so releases the lock.
class QuotaStoreLock {
  public:
    explicit QuotaStoreLock(int fd) : fd_(fd) {}
    QuotaStoreLock(QuotaStoreLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    QuotaStoreLock& operator=(QuotaStoreLock&&) = delete;
    QuotaStoreLock(const QuotaStoreLock&) = delete;
    ~QuotaStoreLock();

  private:
    int fd_;
};

// Creates the folder (0700) and the lock file (0600) when missing, then waits for the lock.
std::expected<QuotaStoreLock, std::string> lock_quota_store(const std::filesystem::path& home);
// Call with the lock held. A missing file gives the store found at the place it was kept while
// it followed $XDG_CONFIG_HOME (read once), else the default store, saved at once; an old store
// (version 3 and below) is migrated and saved. The widget's theme and opacity are normalised in
// the returned store only.
std::expected<QuotaStore, std::string> load_quota_store(const std::filesystem::path& home);
// Call with the lock held. Temporary file, fsync, rename, folder fsync: readers see the old or the
// new store, never a partial one.
std::expected<void, std::string> save_quota_store(const std::filesystem::path& home,
                                                  const QuotaStore& store);

// The exact bytes the store file holds for `store`.
std::string quota_store_text(const QuotaStore& store);

std::string normalize_widget_theme(std::string_view text);
// Theme to "auto", "light" or "dark"; opacity 0 to 92, else limited to 65..100.
void normalize_widget_prefs(WidgetPrefs& prefs);
bool keep_item_on_migration(const QuotaItem& item);
std::string provider_from_id(std::string_view id);

}  // namespace nimbalo::ai_quota
