#include "ai_quota/source_helpers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cerrno>

#include "ai_quota/fields.hpp"
#include "common/fs.hpp"
#include "common/home.hpp"
#include "common/text.hpp"
#include "token_stats/log_walk.hpp"

namespace nimbalo::ai_quota {

namespace fs = std::filesystem;
using fields::Fields;

namespace {

// A log line longer than this is skipped (no tool writes one; it would only cost memory).
constexpr std::size_t kMaxLineBytes = 8u << 20;

}  // namespace

QuotaItem built_entry(std::uint64_t now_ms) {
    QuotaItem it;
    it.remaining_pct = 0;
    it.quota_known = false;
    it.reset_at_ms = 0;
    it.auto_reset = false;
    it.source = "local-obs";
    it.data_origin = "local-jsonl";
    it.last_seen_ms = now_ms;
    it.stale = false;
    return it;
}

std::vector<fs::path> app_data_candidates(const fs::path& home, std::string_view relative) {
    std::vector<fs::path> out{config_home(home) / relative,
                              home / "Library" / "Application Support" / relative};
    if (out[0] == out[1]) out.pop_back();
    return out;
}

std::optional<fs::path> first_app_data_file(const fs::path& home, std::string_view relative) {
    for (auto& candidate : app_data_candidates(home, relative)) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::uint64_t file_mtime_ms(const fs::path& path) {
    auto stamp = file_stamp(path);
    return stamp ? mtime_ms(*stamp) : 0;
}

void walk_recent_files(const fs::path& folder, unsigned depth, RecentFiles& out) {
    for (auto& found : token_stats::find_log_files(folder.string(), depth, 0)) {
        out.emplace_back(mtime_ms(found.st), std::move(found.path));
    }
}

std::string database_key(const fs::path& path) {
    auto wal = file_stamp(path.string() + "-wal");
    return wal ? std::to_string(wal->inode) + ":" + std::to_string(wal->size) + ":" +
                     std::to_string(wal->mtime_ns)
               : std::string();
}

std::string plan_display_name(std::string_view plan) {
    if (!is_valid_utf8(plan)) return {};
    std::string lower = to_lower_unicode(trim_unicode(plan));
    if (lower.empty()) return {};
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"pro", "Pro"},   {"max", "Max"},   {"plus", "Plus"},
        {"team", "Team"}, {"free", "Free"}, {"enterprise", "Enterprise"}};
    for (auto [code, name] : kNames)
        if (lower == code) return std::string(name);
    std::string first = cut_code_points(lower, 1);
    return to_upper_unicode(first) + lower.substr(first.size());
}

const std::string* text_column(const std::vector<SqlValue>& row, std::size_t value,
                               std::size_t type) {
    const auto* t = std::get_if<std::string>(&row[type]);
    const auto* v = std::get_if<std::string>(&row[value]);
    return t && *t == "text" && v && is_valid_utf8(*v) ? v : nullptr;
}

std::optional<SqliteReader> open_source_db_readonly(const fs::path& path) {
    auto db = SqliteReader::open(path, 200);
    if (!db) return std::nullopt;
    return std::move(*db);
}

std::string account_label_key(std::string_view label) {
    if (!is_valid_utf8(label)) return {};
    auto dot = label.find("\u00b7");
    return to_lower_unicode(trim_unicode(label.substr(0, dot)));
}

bool read_lines(const fs::path& path, const std::function<void(std::string_view)>& line) {
    if (path.native().find('\0') != std::string::npos) return false;
    // Non-blocking open and a regular-file check: a FIFO in a log's place never stalls a refresh.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string pending;
    bool skipping = false;  // inside a line that is too long
    const auto size = static_cast<std::uint64_t>(st.st_size);
    auto start = tool_file_start(size, kToolLogTailBytes);
    if (!start) return true;  // too large to be read at all: no lines
    if (*start > 0) {
        // From the byte before the tail: the line it ends (if any) is skipped.
        *start -= 1;
        skipping = true;
    }
    // Reading stops at the size found: what a writer appends meanwhile is left for the next
    // refresh, however fast it writes.
    std::uint64_t offset = *start;
    char buf[8192];
    auto deliver = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!simdjson::validate_utf8(text.data(), text.size())) return false;
        line(text);
        return true;
    };
    while (offset < size) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, size - offset));
        ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return true;  // a read error ends the file; a partial line is not a line
        if (n == 0) break;
        offset += static_cast<std::uint64_t>(n);
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            auto nl = chunk.find('\n');
            std::string_view part = chunk.substr(0, nl);
            if (!skipping) {
                if (pending.size() + part.size() > kMaxLineBytes) {
                    pending.clear();
                    skipping = true;
                } else {
                    pending.append(part);
                }
            }
            if (nl == std::string_view::npos) break;
            chunk.remove_prefix(nl + 1);
            if (!skipping && !deliver(pending)) return true;
            pending.clear();
            skipping = false;
        }
    }
    if (!skipping && !pending.empty()) deliver(pending);
    return true;
}

std::optional<OrderedJson> read_strict_json_file(const fs::path& path) {
    auto text = read_tool_file(path, kMaxSourceFileBytes);
    if (!text) return std::nullopt;
    auto value = parse_json_strict(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

std::optional<Json> read_json_file(const fs::path& path) {
    auto text = read_tool_file(path, kMaxSourceFileBytes);
    if (!text) return std::nullopt;
    auto value = parse_json(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

namespace {

constexpr std::string_view kKiroFields[] = {"authMethod", "auth_method", "provider", "region"};
constexpr std::string_view kWorkBuddyFields[] = {"accountId", "accountName", "remaining",
                                                 "total",     "ts",          "variant"};
constexpr std::string_view kGoogleFields[] = {"active", "old"};

}  // namespace

std::optional<NarrowKiroAuthMeta> read_kiro_auth_meta(const fs::path& path) {
    auto value = read_strict_json_file(path);
    if (!value) return std::nullopt;
    // In array form the fields come as authMethod, provider, region.
    std::vector<std::string_view> names(std::begin(kKiroFields), std::end(kKiroFields));
    if (value->is_array()) names = {"authMethod", "provider", "region"};
    auto f = Fields::open(*value, "kiro", names);
    if (!f) return std::nullopt;
    NarrowKiroAuthMeta meta;
    bool array = value->is_array();
    std::optional<std::string> snake;
    if (!f->optional_text(0, meta.auth_method)) return std::nullopt;
    if (!array && !f->optional_text(1, snake)) return std::nullopt;
    if (!array && f->present(0) && f->present(1)) return std::nullopt;  // the same field twice
    if (!meta.auth_method) meta.auth_method = std::move(snake);
    if (!f->optional_text(array ? 1 : 2, meta.provider)) return std::nullopt;
    if (!f->optional_text(array ? 2 : 3, meta.region)) return std::nullopt;
    return meta;
}

std::optional<std::vector<NarrowWorkBuddyCreditSnap>> read_workbuddy_snaps(const fs::path& path) {
    auto value = read_strict_json_file(path);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<NarrowWorkBuddyCreditSnap> out;
    for (const auto& element : *value) {
        auto f = Fields::open(element, "snapshot", kWorkBuddyFields);
        if (!f) return std::nullopt;
        NarrowWorkBuddyCreditSnap s;
        if (!f->text(0, s.account_id) || !f->text(1, s.account_name) ||
            !f->strict_number(2, s.remaining) || !f->strict_number(3, s.total) ||
            !f->whole(4, s.ts) || !f->text(5, s.variant))
            return std::nullopt;
        out.push_back(std::move(s));
    }
    return out;
}

std::optional<NarrowGoogleAccounts> read_google_accounts(const fs::path& path) {
    auto value = read_strict_json_file(path);
    if (!value) return std::nullopt;
    auto f = Fields::open(*value, "google_accounts", kGoogleFields);
    if (!f) return std::nullopt;
    NarrowGoogleAccounts accounts;
    if (!f->optional_text(0, accounts.active)) return std::nullopt;
    bool ok = true;
    auto listed = f->list(1, [&](const OrderedJson& v) -> std::expected<void, std::string> {
        if (!v.is_string()) {
            ok = false;
            return std::unexpected(std::string("old"));
        }
        accounts.old.push_back(v.get<std::string>());
        return {};
    });
    if (!listed || !ok) return std::nullopt;
    return accounts;
}

}  // namespace nimbalo::ai_quota
