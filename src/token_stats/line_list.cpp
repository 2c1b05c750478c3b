#include "token_stats/line_list.hpp"

#include <algorithm>
#include <limits>

namespace nimbalo::token_stats {
namespace {

constexpr std::uint64_t kTsMask = (std::uint64_t{1} << 48) - 1;  // past the year 9999
constexpr std::uint64_t kEvent = std::uint64_t{1} << 62;
constexpr std::uint64_t kWide = std::uint64_t{1} << 63;
constexpr std::size_t kFirstChunk = 8;
constexpr std::size_t kLastChunk = 2048;

bool fits(std::uint64_t x) {
    return x <= std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

std::size_t LineList::chunk_capacity(std::size_t chunk) {
    return chunk >= 8 ? kLastChunk : std::min(kFirstChunk << chunk, kLastChunk);
}

void LineList::push_back(const LineRecord& r) {
    if (size_ == capacity_) {
        const std::size_t n = chunk_capacity(chunks_.size());
        chunks_.push_back(std::make_unique_for_overwrite<Packed[]>(n));
        capacity_ += n;
    }
    const std::size_t last = chunk_capacity(chunks_.size() - 1);
    Packed& p = chunks_.back()[size_ - (capacity_ - last)];
    const bool wide = r.ts > kTsMask || r.thinking != 0 || !fits(r.input) || !fits(r.cache) ||
                      !fits(r.output) || !fits(r.total);
    p.ts_flags = (r.ts & kTsMask) | (r.event ? kEvent : 0) | (wide ? kWide : 0);
    p.key = r.key;
    if (wide) {
        p.input = static_cast<std::uint32_t>(wide_.size());
        p.cache = p.output = p.total = 0;
        wide_.push_back(r);
    } else {
        p.input = static_cast<std::uint32_t>(r.input);
        p.cache = static_cast<std::uint32_t>(r.cache);
        p.output = static_cast<std::uint32_t>(r.output);
        p.total = static_cast<std::uint32_t>(r.total);
    }
    ++size_;
}

LineRecord LineList::unpack(const Packed& p) const {
    if (p.ts_flags & kWide) return wide_[p.input];
    LineRecord r;
    r.ts = p.ts_flags & kTsMask;
    r.key = p.key;
    r.input = p.input, r.cache = p.cache, r.output = p.output, r.total = p.total;
    r.event = (p.ts_flags & kEvent) != 0;
    return r;
}

void LineList::keep_from(std::uint64_t ts) {
    LineList kept;
    for_each([&](const LineRecord& r) {
        if (r.ts >= ts) kept.push_back(r);
    });
    kept.wide_.shrink_to_fit();
    *this = std::move(kept);
}

void LineList::clear() {
    *this = LineList{};
}

std::size_t LineList::bytes() const {
    return capacity_ * sizeof(Packed) + wide_.capacity() * sizeof(LineRecord);
}

}  // namespace nimbalo::token_stats
