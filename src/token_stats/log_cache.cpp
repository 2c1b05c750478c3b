#include "token_stats/log_cache.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/time_parse.hpp"

namespace nimbalo::token_stats {
namespace {

namespace dom = simdjson::dom;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;  // given back after a huge line
constexpr std::size_t kFingerprint = 64;
// Records older than this before the requested instant are dropped; every caller asks for at
// most the last 24 hours, so an older instant only costs one more read of the file.
constexpr std::uint64_t kKeepMs = 25ull * 3600 * 1000;
constexpr std::uint64_t kPruneSlackMs = 3600 * 1000;
constexpr auto kIdle = std::chrono::minutes(30);
// Below this many bytes to read, one thread reads everything.
constexpr std::uint64_t kParallelBytes = std::uint64_t{16} << 20;
constexpr unsigned kMaxThreads = 4;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// Finds `needle` (at least 2 bytes) in `hay`: 16 candidate positions at a time are tested on
// two bytes inside the needle (its ends are often quotes, which JSON is full of).
const char* find_text(const char* hay, std::size_t n, std::string_view needle) {
    const std::size_t k = needle.size();
    if (n < k) return nullptr;
    std::size_t i = 0;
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
    if (contains(line, "\\u")) return true;
    std::size_t from = 0;
    while (true) {
        const char* hit = find_text(line.data() + from, line.size() - from, quoted_name);
        if (!hit) return false;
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

void path_line_key(const LineContext& ctx, std::string& key) {
    key = ctx.path;
    key += ':';
    key += std::to_string(ctx.line_no);
}

std::optional<LineRecord> claude_line(dom::object o, const LineContext& ctx, std::string& key) {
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
        key.assign(k);
    } else {
        path_line_key(ctx, key);
    }
    return r;
}

std::optional<LineRecord> codex_line(dom::object o, const LineContext& ctx, std::string& key) {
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
        if (!payload["response_id"].get_string().get(id)) {
            key.assign(id);
        } else {
            path_line_key(ctx, key);
        }
    } else if (type == "event_msg") {
        if (o["payload"].get_object().get(payload)) return std::nullopt;
        std::string_view payload_type;
        if (payload["type"].get_string().get(payload_type) || payload_type != "token_count")
            return std::nullopt;
        dom::object info;
        if (payload["info"].get_object().get(info)) return std::nullopt;
        if (info["last_token_usage"].get(usage)) return std::nullopt;
        r.event = true;
        key.clear();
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
    std::vector<char> buffer;
    dom::parser parser;
    std::string key;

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
                return claude_line(o, ctx, key);
            case LogKind::Codex:
                return codex_line(o, ctx, key);
            case LogKind::Transcript:
                key.clear();
                return transcript_line(o, ctx);
        }
        return {};
    }

    void release_if_large() {
        if (buffer.size() > kLargeBuffer + kPadding) {
            buffer.assign(kChunk + kPadding, 0);
            buffer.shrink_to_fit();
        }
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

void take_fingerprint(int fd, FileRecords& f) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kFingerprint, f.committed));
    f.head = pread_string(fd, 0, n);
    f.edge = pread_string(fd, f.committed - n, n);
}

bool fingerprint_matches(int fd, const FileRecords& f) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kFingerprint, f.committed));
    return pread_string(fd, 0, n) == f.head && pread_string(fd, f.committed - n, n) == f.edge;
}

void add_record(FileRecords& f, LineRecord r, std::string_view key) {
    r.key_offset = static_cast<std::uint32_t>(f.keys.size());
    r.key_length = static_cast<std::uint32_t>(key.size());
    f.keys.append(key);
    f.records.push_back(r);
}

// Reads the bytes from `f.committed` up to `end` line by line into `f`.
void read_lines(LogKind kind, Reader& rd, int fd, const std::string& path, std::uint64_t end,
                FileRecords& f) {
    auto& buf = rd.buffer;
    if (buf.size() < kChunk + kPadding) buf.assign(kChunk + kPadding, 0);
    std::uint64_t pos = f.committed;  // file offset of buf[0]
    std::size_t len = 0;
    bool eof = false;
    while (!eof) {
        std::size_t room = buf.size() - kPadding - len;
        if (room == 0) {  // one line longer than the buffer
            buf.resize((buf.size() - kPadding) * 2 + kPadding);
            room = buf.size() - kPadding - len;
        }
        std::uint64_t want = std::min<std::uint64_t>(room, end - (pos + len));
        if (want == 0) {
            eof = true;
        } else {
            ssize_t n = pread(fd, buf.data() + len, want, static_cast<off_t>(pos + len));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                f.reread = true;
                return;
            }
            if (n == 0) eof = true;  // shorter than its metadata said
            len += static_cast<std::size_t>(n);
        }
        std::memset(buf.data() + len, 0, kPadding);

        std::size_t start = 0;
        const char* data = buf.data();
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
                    f.committed = pos + start;
                    return;
                }
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                LineContext ctx{path, f.lines, f.floor};
                if (auto r = rd.line(kind, line, ctx)) add_record(f, *r, rd.key);
                ++f.lines;
                start = line_end + 1;
                f.committed = pos + start;
            }
        }
        if (start > 0) {
            std::memmove(buf.data(), buf.data() + start, len - start);
            pos += start;
            len -= start;
        }
    }
    if (len > 0) {  // a last line without its line feed, counted until it grows
        std::string_view line(buf.data(), len);
        std::memset(buf.data() + len, 0, kPadding);
        if (simdjson::validate_utf8(line)) {
            LineContext ctx{path, f.lines, f.floor};
            if (auto r = rd.line(kind, line, ctx)) {
                f.tail = *r;
                f.tail_key = rd.key;
            }
        }
    }
}

void reset(FileRecords& f, std::uint64_t floor) {
    f.floor = floor;
    f.committed = 0;
    f.lines = 0;
    f.stopped = false;
    f.reread = false;
    f.head.clear();
    f.edge.clear();
    f.records.clear();
    f.records.shrink_to_fit();
    f.keys.clear();
    f.keys.shrink_to_fit();
}

// Brings `f` up to date with the file at `path`.
void refresh(LogKind kind, Reader& rd, const std::string& path, std::uint64_t since_ms,
             FileRecords& f) {
    f.tail.reset();
    f.tail_key.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        reset(f, since_ms);
        f.reread = true;  // nothing read: look again next time
        return;
    }
    FileStampKey stamp = stamp_of(st);
    bool append = !f.reread && f.committed > 0 && f.stamp.device == stamp.device &&
                  f.stamp.inode == stamp.inode && stamp.size >= f.committed &&
                  since_ms >= f.floor && fingerprint_matches(fd, f);
    if (!append) reset(f, since_ms);
    f.stamp = stamp;
    if (!f.stopped) read_lines(kind, rd, fd, path, stamp.size, f);
    take_fingerprint(fd, f);
    close(fd);
    rd.release_if_large();
}

void prune(FileRecords& f, std::uint64_t keep_from) {
    std::string keys;
    std::vector<LineRecord> kept;
    for (const auto& r : f.records) {
        if (r.ts < keep_from) continue;
        LineRecord c = r;
        c.key_offset = static_cast<std::uint32_t>(keys.size());
        keys.append(f.key(r));
        kept.push_back(c);
    }
    f.records = std::move(kept);
    f.keys = std::move(keys);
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
    std::vector<const FileRecords*> out;
    out.reserve(files.size());
    std::vector<std::pair<const std::string*, FileRecords*>> stale;
    std::uint64_t stale_bytes = 0;
    for (const auto& file : files) {
        auto& slot = files_[file.path];
        if (!slot) {
            slot = std::make_unique<FileRecords>();
            ++generation_;
        }
        FileRecords& f = *slot;
        f.used = now;
        out.push_back(&f);
        if (!f.reread && f.stamp == stamp_of(file.st) && since_ms >= f.floor) {
            const std::uint64_t keep_from = since_ms > kKeepMs ? since_ms - kKeepMs : 0;
            if (keep_from > f.floor + kPruneSlackMs) {
                prune(f, keep_from);
                ++generation_;
            }
            continue;
        }
        stale.emplace_back(&file.path, &f);
        stale_bytes += static_cast<std::uint64_t>(file.st.st_size) -
                       std::min<std::uint64_t>(f.committed, file.st.st_size);
    }
    if (stale.empty()) return out;
    ++generation_;

    unsigned threads = std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()),
                                           kMaxThreads, static_cast<unsigned>(stale.size())});
    if (stale_bytes < kParallelBytes) threads = 1;
    if (threads == 1) {
        Reader rd;
        for (auto& [path, f] : stale) refresh(kind_, rd, *path, since_ms, *f);
        return out;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        try {
            Reader rd;
            for (std::size_t i; (i = next.fetch_add(1)) < stale.size();) {
                refresh(kind_, rd, *stale[i].first, since_ms, *stale[i].second);
            }
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = stale.size();
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    pool.clear();
    if (failure) {
        for (auto& [path, f] : stale) reset(*f, since_ms), f->reread = true;
        std::rethrow_exception(failure);
    }
    return out;
}

void LogCache::evict_idle() {
    const auto limit = Clock::now() - kIdle;
    if (std::erase_if(files_, [&](const auto& entry) { return entry.second->used < limit; }) > 0)
        ++generation_;
}

std::string lossy_utf8(std::string_view bytes) {
    if (simdjson::validate_utf8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
        return k < bytes.size() && at(k) >= lo && at(k) <= hi;
    };
    while (i < bytes.size()) {
        unsigned char c = at(i);
        std::size_t n = 0;  // length of a valid sequence, or of the invalid prefix to replace
        bool valid = false;
        if (c < 0x80) {
            n = 1, valid = true;
        } else if (c >= 0xc2 && c <= 0xdf) {
            valid = cont(i + 1, 0x80, 0xbf);
            n = valid ? 2 : 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            unsigned char lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
            if (!cont(i + 1, lo, hi))
                n = 1;
            else if (!cont(i + 2, 0x80, 0xbf))
                n = 2;
            else
                n = 3, valid = true;
        } else if (c >= 0xf0 && c <= 0xf4) {
            unsigned char lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
            if (!cont(i + 1, lo, hi))
                n = 1;
            else if (!cont(i + 2, 0x80, 0xbf))
                n = 2;
            else if (!cont(i + 3, 0x80, 0xbf))
                n = 3;
            else
                n = 4, valid = true;
        } else {
            n = 1;
        }
        if (valid)
            out.append(bytes.substr(i, n));
        else
            out.append("\xef\xbf\xbd");
        i += n;
    }
    return out;
}

}  // namespace nimbalo::token_stats
