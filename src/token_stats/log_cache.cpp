#include "token_stats/log_cache.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/fs.hpp"
#include "common/time_parse.hpp"

namespace nimbalo::token_stats {
namespace {

namespace dom = simdjson::dom;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;  // given back after a huge line
// A longer line holds no usage record a tool writes; it is skipped as it is read, never held.
constexpr std::size_t kMaxLine = std::size_t{4} << 20;
constexpr std::size_t kFingerprint = 64;
// Records older than this before the requested instant are dropped; every caller asks for at
// most the last 24 hours, so an older instant only costs one more read of the file.
constexpr std::uint64_t kKeepMs = 25ull * 3600 * 1000;
constexpr std::uint64_t kPruneSlackMs = 3600 * 1000;
constexpr auto kIdle = std::chrono::minutes(30);

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Finds `needle` (at least 2 bytes) in `hay`: 32 candidate positions at a time (16 without
// AVX2) are tested on two bytes inside the needle (its ends are often quotes, which JSON is full
// of); memmem looks through the rest.
#if defined(__x86_64__)
// Returns where the 32-byte steps stopped, with `*hit` set when they found the needle.
__attribute__((target("avx2"))) std::size_t find_text_avx2(const char* hay, std::size_t n,
                                                           std::string_view needle,
                                                           const char** hit) {
    const std::size_t k = needle.size(), a1 = 1, a2 = k - 2;
    const __m256i c1 = _mm256_set1_epi8(needle[a1]), c2 = _mm256_set1_epi8(needle[a2]);
    std::size_t i = 0;
    for (; i + k + 31 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + a1));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + a2));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, c1), _mm256_cmpeq_epi8(y, c2))));
        while (mask != 0) {
            const std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(hay + j, needle.data(), k) == 0) {
                *hit = hay + j;
                return j;
            }
            mask &= mask - 1;
        }
    }
    return i;
}
#endif

const char* find_text(const char* hay, std::size_t n, std::string_view needle) {
    const std::size_t k = needle.size();
    if (n < k) return nullptr;
    std::size_t i = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const char* hit = nullptr;
        i = find_text_avx2(hay, n, needle, &hit);
        if (hit) return hit;
    }
#endif
#if defined(__SSE2__)
    const std::size_t a1 = 1, a2 = k - 2;
    const __m128i c1 = _mm_set1_epi8(needle[a1]), c2 = _mm_set1_epi8(needle[a2]);
    for (; i + k + 15 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + a1));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + a2));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, c1), _mm_cmpeq_epi8(y, c2))));
        while (mask != 0) {
            const std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(hay + j, needle.data(), k) == 0) return hay + j;
            mask &= mask - 1;
        }
    }
#endif
    const void* hit = memmem(hay + i, n - i, needle.data(), k);
    return static_cast<const char*>(hit);
}

bool contains(std::string_view hay, std::string_view needle) {
    return find_text(hay.data(), hay.size(), needle) != nullptr;
}

// False only when the line's top-level timestamp member is certainly before `floor`: every
// member with that name is examined (the top-level one is among them); an absent or unreadable
// timestamp counts as 0. Lines with \u escapes may spell the name differently and are kept.
bool may_be_at_or_after(std::string_view line, std::string_view quoted_name, std::uint64_t floor) {
    if (floor == 0) return true;
    std::size_t from = 0;
    while (true) {
        const char* hit = find_text(line.data() + from, line.size() - from, quoted_name);
        if (!hit) return contains(line, "\\u");
        std::size_t i = static_cast<std::size_t>(hit - line.data()) + quoted_name.size();
        from = i;
        auto skip_space = [&] {
            while (i < line.size() &&
                   (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
                ++i;
        };
        skip_space();
        if (i >= line.size() || line[i] != ':') continue;  // a string value, not a member name
        ++i;
        skip_space();
        if (i >= line.size() || line[i] != '"') continue;  // not a string: counts as 0
        std::size_t end = line.find('"', i + 1);
        if (end == std::string_view::npos) return true;
        std::string_view value = line.substr(i + 1, end - i - 1);
        if (value.find('\\') != std::string_view::npos) return true;
        auto ts = parse_rfc3339_ms(value);
        if (ts && *ts >= floor) return true;
    }
}

std::uint64_t u64(simdjson::simdjson_result<dom::element> value) {
    std::uint64_t x = 0;
    if (value.get_uint64().get(x)) return 0;
    return x;
}

std::uint64_t timestamp(simdjson::simdjson_result<dom::element> value) {
    std::string_view text;
    if (value.get_string().get(text)) return 0;
    return parse_rfc3339_ms(text).value_or(0);
}

struct LineContext {
    const std::string& path;
    std::uint64_t line_no;
    std::uint64_t floor;
};

// Turn keys are kept as hashes of their text, the file's path and line number for a line
// without an id. Among a million keys, two share a hash with a chance below 3 in 10^8.
std::uint64_t key_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

std::uint64_t path_line_key(const LineContext& ctx) {
    std::string key = ctx.path;
    key += ':';
    key += std::to_string(ctx.line_no);
    return key_hash(key);
}

std::optional<LineRecord> claude_line(dom::object o, const LineContext& ctx) {
    std::string_view type;
    if (o["type"].get_string().get(type) || type != "assistant") return std::nullopt;
    LineRecord r;
    r.ts = timestamp(o["timestamp"]);
    if (r.ts < ctx.floor) return std::nullopt;
    dom::object message;
    if (o["message"].get_object().get(message)) return std::nullopt;
    dom::element usage;
    if (message["usage"].get(usage)) return std::nullopt;
    dom::object u;
    if (!usage.get_object().get(u)) {
        r.input = u64(u["input_tokens"]);
        r.cache = sat_add(u64(u["cache_read_input_tokens"]), u64(u["cache_creation_input_tokens"]));
        r.output = u64(u["output_tokens"]);
    }
    r.total = sat_add(sat_add(r.input, r.cache), r.output);
    if (r.total == 0) return std::nullopt;
    r.thinking = u64(o["thinkingDurationMs"]);
    std::string_view k;
    if (!o["requestId"].get_string().get(k) || !message["id"].get_string().get(k)) {
        r.key = key_hash(k);
    } else {
        r.key = path_line_key(ctx);
    }
    return r;
}

std::optional<LineRecord> codex_line(dom::object o, const LineContext& ctx) {
    LineRecord r;
    r.ts = timestamp(o["timestamp"]);
    if (r.ts < ctx.floor) return std::nullopt;
    std::string_view type;
    if (o["type"].get_string().get(type)) return std::nullopt;
    dom::object payload;
    dom::element usage;
    if (type == "token_usage_record") {
        if (o["payload"].get_object().get(payload)) return std::nullopt;
        if (payload["usage"].get(usage)) return std::nullopt;
        std::string_view id;
        r.key = !payload["response_id"].get_string().get(id) ? key_hash(id) : path_line_key(ctx);
    } else if (type == "event_msg") {
        if (o["payload"].get_object().get(payload)) return std::nullopt;
        std::string_view payload_type;
        if (payload["type"].get_string().get(payload_type) || payload_type != "token_count")
            return std::nullopt;
        dom::object info;
        if (payload["info"].get_object().get(info)) return std::nullopt;
        if (info["last_token_usage"].get(usage)) return std::nullopt;
        r.event = true;
    } else {
        return std::nullopt;
    }
    dom::object u;
    std::uint64_t input = 0, cached = 0, output = 0, total = 0;
    if (!usage.get_object().get(u)) {
        input = u64(u["input_tokens"]);
        cached = u64(u["cached_input_tokens"]);
        output = u64(u["output_tokens"]);
        total = u64(u["total_tokens"]);
    }
    r.input = input > cached ? input - cached : 0;
    r.cache = cached;
    r.output = output;
    r.total = std::max(sat_add(input, output), total);
    if (r.total == 0) return std::nullopt;
    return r;
}

std::optional<LineRecord> transcript_line(dom::object o, const LineContext& ctx) {
    std::string_view type;
    if (o["type"].get_string().get(type) || type != "PLANNER_RESPONSE") return std::nullopt;
    LineRecord r;
    r.ts = timestamp(o["created_at"]);
    if (r.ts < ctx.floor) return std::nullopt;
    r.input = u64(o["input_tokens"]);
    r.cache = u64(o["cache_read_tokens"]);
    r.output = u64(o["output_tokens"]);
    r.total = sat_add(sat_add(r.input, r.cache), r.output);
    if (r.total == 0) return std::nullopt;
    return r;
}

// One reading thread's buffers.
struct Reader {
    std::unique_ptr<char[]> buffer;  // `capacity` bytes of data, then kPadding more
    std::size_t capacity = 0;
    dom::parser parser;

    // Makes room for at least `want` bytes, keeping the first `keep` bytes. Not zero-filled:
    // pages are touched only as data arrives.
    void reserve(std::size_t want, std::size_t keep) {
        if (want <= capacity) return;
        auto bigger = std::make_unique_for_overwrite<char[]>(want + kPadding);
        if (keep > 0) std::memcpy(bigger.get(), buffer.get(), keep);
        buffer = std::move(bigger);
        capacity = want;
    }

    std::optional<LineRecord> line(LogKind kind, std::string_view text, const LineContext& ctx) {
        switch (kind) {
            case LogKind::ClaudeCode:
                if (!contains(text, "\"usage\"") || !contains(text, "\"assistant\"")) return {};
                if (!may_be_at_or_after(text, "\"timestamp\"", ctx.floor)) return {};
                break;
            case LogKind::Codex:
                if (!contains(text, "token_usage_record") && !contains(text, "token_count"))
                    return {};
                if (!may_be_at_or_after(text, "\"timestamp\"", ctx.floor)) return {};
                break;
            case LogKind::Transcript:
                if (!contains(text, "\"input_tokens\"") && !contains(text, "\"output_tokens\""))
                    return {};
                if (!may_be_at_or_after(text, "\"created_at\"", ctx.floor)) return {};
                break;
        }
        // The text lies inside `buffer`, which keeps kPadding readable bytes after its data.
        dom::element doc;
        if (parser.parse(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false)
                .get(doc))
            return {};
        dom::object o;
        if (doc.get_object().get(o)) return {};
        switch (kind) {
            case LogKind::ClaudeCode:
                return claude_line(o, ctx);
            case LogKind::Codex:
                return codex_line(o, ctx);
            case LogKind::Transcript:
                return transcript_line(o, ctx);
        }
        return {};
    }

    void release_if_large() {
        if (capacity > kLargeBuffer) buffer.reset(), capacity = 0;
        if (parser.capacity() > kLargeBuffer) parser = dom::parser{};
    }
};

std::string pread_string(int fd, std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

// Keeps `head` and `edge` (the bytes at the start and just before `committed`) up to date as
// the bytes of complete lines are taken in order.
void take_committed(FileRecords& f, const char* bytes, std::size_t n) {
    if (f.head.size() < kFingerprint)
        f.head.append(bytes, std::min(n, kFingerprint - f.head.size()));
    if (n >= kFingerprint) {
        f.edge.assign(bytes + n - kFingerprint, kFingerprint);
    } else {
        f.edge.append(bytes, n);
        if (f.edge.size() > kFingerprint) f.edge.erase(0, f.edge.size() - kFingerprint);
    }
}

bool fingerprint_matches(int fd, const FileRecords& f) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kFingerprint, f.committed));
    return pread_string(fd, 0, n) == f.head && pread_string(fd, f.committed - n, n) == f.edge;
}

// Reads the bytes from `f.committed` up to `end` line by line into `f`.
void read_lines(LogKind kind, Reader& rd, int fd, const std::string& path, std::uint64_t end,
                FileRecords& f) {
    std::uint64_t pos = f.committed;  // file offset of the buffer's first byte
    if (pos >= end) return;
    rd.reserve(kChunk, 0);
    std::size_t len = 0;
    bool eof = false;
    // Drops the first `n` bytes of the buffer as read without looking at them.
    auto skip = [&](std::size_t n) {
        char* data = rd.buffer.get();
        take_committed(f, data, n);
        f.committed = pos + n;
        std::memmove(data, data + n, len - n);
        pos += n;
        len -= n;
    };
    while (!eof) {
        if (len == rd.capacity) {
            // A full buffer without a line feed: one line, grown as long as a line may be.
            if (rd.capacity >= kMaxLine) {
                skip(len);
                f.in_long_line = true;
            } else {
                rd.reserve(std::min(std::max<std::size_t>(2 * rd.capacity, 4096), kMaxLine), len);
            }
        }
        char* data = rd.buffer.get();
        std::uint64_t want = std::min<std::uint64_t>(rd.capacity - len, end - (pos + len));
        if (want == 0) {
            eof = true;
        } else {
            ssize_t n = pread(fd, data + len, want, static_cast<off_t>(pos + len));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                f.reread = true;
                return;
            }
            if (n == 0) eof = true;  // shorter than its metadata said
            len += static_cast<std::size_t>(n);
        }
        std::memset(data + len, 0, kPadding);

        if (f.in_long_line) {
            const void* lf = std::memchr(data, '\n', len);
            if (!lf) {
                skip(len);
                continue;
            }
            skip(static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1);
            f.in_long_line = false;
            ++f.lines;
        }

        std::size_t start = 0;
        const void* last_lf = memrchr(data, '\n', len);
        if (last_lf) {
            std::size_t region = static_cast<const char*>(last_lf) - data + 1;
            bool all_valid = simdjson::validate_utf8(data, region);
            while (start < region) {
                const char* lf =
                    static_cast<const char*>(std::memchr(data + start, '\n', region - start));
                std::size_t line_end = lf - data;
                std::string_view line(data + start, line_end - start);
                if (!all_valid && !simdjson::validate_utf8(line)) {
                    f.stopped = true;
                    break;
                }
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                LineContext ctx{path, f.lines, f.floor};
                if (auto r = rd.line(kind, line, ctx)) f.records.push_back(*r);
                ++f.lines;
                start = line_end + 1;
            }
        }
        if (start > 0) {
            take_committed(f, data, start);
            f.committed = pos + start;
            if (f.stopped) return;
            std::memmove(data, data + start, len - start);
            pos += start;
            len -= start;
        }
        if (f.stopped) return;
    }
    if (len > 0) {  // a last line without its line feed, counted until it grows
        std::string_view line(rd.buffer.get(), len);
        if (simdjson::validate_utf8(line)) {
            LineContext ctx{path, f.lines, f.floor};
            f.tail = rd.line(kind, line, ctx);
        }
    }
}

void reset(FileRecords& f, std::uint64_t floor) {
    f.floor = floor;
    f.committed = 0;
    f.lines = 0;
    f.stopped = false;
    f.reread = false;
    f.in_long_line = false;
    f.head.clear();
    f.edge.clear();
    f.records.clear();
}

// Brings `f` up to date with `file`, as its walk found it: a file that grew since is read up to
// the size found, and the rest is read by a later scan.
void refresh(LogKind kind, Reader& rd, const FoundFile& file, std::uint64_t since_ms,
             FileRecords& f) {
    f.tail.reset();
    const FileStampKey stamp = stamp_of(file.st);
    if (!tool_file_start(stamp.size)) {  // too large to be read at all: it counts nothing
        reset(f, since_ms);
        f.stamp = stamp;
        return;
    }
    // Only regular files are opened (a pipe would block the open); O_NONBLOCK covers a file
    // replaced by a pipe since the walk.
    int fd = S_ISREG(file.st.st_mode)
                 ? open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)
                 : -1;
    if (fd < 0) {
        reset(f, since_ms);
        f.reread = true;  // nothing read: look again next time
        return;
    }
    bool append = !f.reread && f.committed > 0 && f.stamp.device == stamp.device &&
                  f.stamp.inode == stamp.inode && stamp.size >= f.committed &&
                  since_ms >= f.floor && fingerprint_matches(fd, f);
    if (!append) reset(f, since_ms);
    f.stamp = stamp;
    if (!f.stopped) read_lines(kind, rd, fd, file.path, stamp.size, f);
    close(fd);
    rd.release_if_large();
}

void prune(FileRecords& f, std::uint64_t keep_from) {
    f.records.keep_from(keep_from);
    if (f.tail && f.tail->ts < keep_from) f.tail.reset();
    f.floor = keep_from;
}

}  // namespace

FileStampKey stamp_of(const struct stat& st) {
    return FileStampKey{
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::vector<const FileRecords*> LogCache::update(const std::vector<FoundFile>& files,
                                                 std::uint64_t since_ms) {
    const auto now = Clock::now();
    std::vector<FileRecords*> out;
    out.reserve(files.size());
    std::vector<std::pair<const FoundFile*, FileRecords*>> stale;
    for (const auto& file : files) {
        auto& slot = files_[file.path];
        if (!slot) {
            slot = std::make_unique<FileRecords>();
            ++generation_;
        }
        FileRecords& f = *slot;
        f.used = now;
        out.push_back(&f);
        if (f.reread || f.stamp != stamp_of(file.st) || since_ms < f.floor)
            stale.emplace_back(&file, &f);
    }
    if (!stale.empty()) {
        ++generation_;
        // One thread reads everything: reading is bound by copying and by memory first touched,
        // which more threads only multiply.
        Reader rd;
        try {
            for (auto& [file, f] : stale) refresh(kind_, rd, *file, since_ms, *f);
        } catch (...) {
            for (auto& [file, f] : stale) reset(*f, since_ms), f->reread = true;
            throw;
        }
    }
    // Growing files too: a session's log may grow all day.
    const std::uint64_t keep_from = since_ms > kKeepMs ? since_ms - kKeepMs : 0;
    for (FileRecords* f : out) {
        if (keep_from > f->floor + kPruneSlackMs) {
            prune(*f, keep_from);
            ++generation_;
        }
    }
    return {out.begin(), out.end()};
}

LogCache::Kept LogCache::kept() const {
    Kept k;
    for (const auto& [path, f] : files_) {
        ++k.files;
        k.lines += f->records.size() + (f->tail ? 1 : 0);
        k.bytes += f->records.bytes();
    }
    return k;
}

void LogCache::evict_idle() {
    const auto limit = Clock::now() - kIdle;
    if (std::erase_if(files_, [&](const auto& entry) { return entry.second->used < limit; }) > 0)
        ++generation_;
}

}  // namespace nimbalo::token_stats
