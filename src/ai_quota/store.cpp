#include "ai_quota/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/text.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;

namespace {

const std::string kInvalidPath = "invalid store path";
const std::string kReadFailed = "无法读取额度设置: ";
const std::string kMalformed = "额度设置格式错误: ";
const std::string kPersistFailed = "failed to persist temporary file: ";
// An earlier store larger than this is not taken over.
constexpr std::uint64_t kMaxStoreBytes = 64u << 20;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

QuotaStore default_store() {
    QuotaStore s;
    s.version = kQuotaStoreVersion;
    s.widget = default_widget_prefs();
    return s;
}

void migrate(QuotaStore& store) {
    std::erase_if(store.items, [](const QuotaItem& it) { return !keep_item_on_migration(it); });
    for (auto& it : store.items) {
        if (it.provider.empty()) it.provider = provider_from_id(it.id);
        if (it.source == "manual") {
            it.quota_known = true;
            if (it.data_origin.empty()) it.data_origin = "manual";
        }
    }
    store.version = kQuotaStoreVersion;
}

}  // namespace

fs::path quota_store_path(const fs::path& home) {
    return app_config_dir(home) / "ai-quotas.json";
}

QuotaStoreLock::~QuotaStoreLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<QuotaStoreLock, std::string> lock_quota_store(const fs::path& home) {
    fs::path lock_path = quota_store_path(home).replace_extension("lock");
    if (!lock_path.has_parent_path()) return std::unexpected(kInvalidPath);
    if (auto dir = ensure_private_dir(lock_path.parent_path()); !dir)
        return std::unexpected(dir.error());
    // A link planted in its place is refused, never followed: it would make this create or lock
    // whatever file it names.
    int fd =
        ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return std::unexpected("cannot open " + lock_path.string() + ": " + std::strerror(errno));
    QuotaStoreLock guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::unexpected("cannot lock " + lock_path.string() + ": not a regular file");
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return std::unexpected("cannot lock " + lock_path.string() + ": " +
                                   std::strerror(errno));
    }
    return guard;
}

namespace {

// A store's text read: parsed strictly, old versions migrated (`migrated` tells).
std::expected<QuotaStore, std::string> store_from_text(const std::string& text, bool& migrated) {
    if (!is_valid_utf8(text))
        return std::unexpected(kReadFailed + "stream did not contain valid UTF-8");
    auto value = parse_json_strict(text);
    if (!value) return std::unexpected(kMalformed + value.error());
    auto store = quota_store_from_value(*value);
    if (!store) return std::unexpected(kMalformed + store.error());
    migrated = store->version <= 3;
    if (migrated) migrate(*store);
    return std::move(*store);
}

// Where the store was kept while it followed XDG_CONFIG_HOME; none when that is the same place.
std::optional<fs::path> earlier_store_path(const fs::path& home) {
    fs::path earlier = config_home(home) / "nimbalo" / "ai-quotas.json";
    if (earlier == quota_store_path(home)) return std::nullopt;
    return earlier;
}

}  // namespace

std::expected<QuotaStore, std::string> load_quota_store(const fs::path& home) {
    fs::path path = quota_store_path(home);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // A board kept at the earlier place is read once and lives here from now on; one that
        // cannot be read there is left alone.
        QuotaStore fresh = default_store();
        if (auto earlier = earlier_store_path(home)) {
            bool migrated = false;
            if (auto text = read_file(*earlier, kMaxStoreBytes))
                if (auto store = store_from_text(*text, migrated)) fresh = std::move(*store);
        }
        if (auto saved = save_quota_store(home, fresh); !saved)
            return std::unexpected(saved.error());
        normalize_widget_prefs(fresh.widget);
        return fresh;
    }
    auto text = read_file(path);
    if (!text) return std::unexpected(kReadFailed + text.error());
    bool migrated = false;
    auto store = store_from_text(*text, migrated);
    if (!store) return std::unexpected(store.error());
    if (migrated) {
        if (auto saved = save_quota_store(home, *store); !saved)
            return std::unexpected(saved.error());
    }
    normalize_widget_prefs(store->widget);
    return std::move(*store);
}

std::string quota_store_text(const QuotaStore& store) {
    return to_pretty(quota_store_to_json(store));
}

std::expected<void, std::string> save_quota_store(const fs::path& home, const QuotaStore& store) {
    fs::path path = quota_store_path(home);
    if (!path.has_parent_path()) return std::unexpected(kInvalidPath);
    if (auto dir = ensure_private_dir(path.parent_path()); !dir)
        return std::unexpected(dir.error());
    const std::string text = quota_store_text(store);
    // An unchanged store is not written again: a client polling the board must not cost a
    // write and an fsync each time.
    if (auto current = read_file(path, text.size() + 1); current && *current == text) return {};
    auto written = atomic_write(path, text, 0600);
    if (!written) {
        // The rename is the step that publishes the new store.
        constexpr std::string_view kRename = "cannot replace ";
        if (written.error().starts_with(kRename))
            return std::unexpected(kPersistFailed + written.error().substr(kRename.size()));
        return std::unexpected(written.error());
    }
    return {};
}

std::string normalize_widget_theme(std::string_view text) {
    std::string t = lower_ascii(trim_unicode(text));
    if (t == "dark" || t == "obsidian") return "dark";
    if (t == "light" || t == "frost") return "light";
    return "auto";
}

void normalize_widget_prefs(WidgetPrefs& w) {
    w.theme = normalize_widget_theme(w.theme);
    if (w.opacity == 0)
        w.opacity = 92;
    else
        w.opacity = std::clamp<std::uint8_t>(w.opacity, 65, 100);
}

bool keep_item_on_migration(const QuotaItem& it) {
    if (it.source == "local-est") return false;
    if (it.source == "manual" && it.id == "cursor" && std::fabs(it.remaining_pct - 64) <= 0.01 &&
        it.note.find("点击右侧编辑可填账单日剩余天数") != std::string::npos)
        return false;
    if (it.source == "manual") return true;
    return it.reset_card && it.reset_card->enabled && it.data_origin != "tessik";
}

std::string provider_from_id(std::string_view id) {
    std::string head = lower_ascii(id.substr(0, id.find("::")));
    if (head == "trae" || head == "trae-cn" || head == "trae-global") return "trae";
    if (head == "doubao" || head == "doubao_work") return "doubao";
    if (head == "copilot" || head == "github-copilot") return "copilot";
    if (head == "workbuddy" || head == "workbuddy-ai") return "workbuddy";
    for (std::string_view same :
         {"kiro", "codex", "devin", "claude", "cursor", "antigravity", "deepseek_harness"})
        if (head == same) return head;
    return "custom";
}

}  // namespace nimbalo::ai_quota
