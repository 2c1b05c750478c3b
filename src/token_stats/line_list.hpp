#pragma once
// The counting lines of one log file, packed in chunks: 32 bytes a line (the turn key kept as a
// 64-bit hash, never as text), plus 64 more for the rare line whose figures do not fit that form.
// Chunks grow from 8 lines to 2048 (64 KiB), so a file keeps at most one partly filled chunk and
// no line costs an allocation of its own.
#include <cstdint>
#include <memory>
#include <vector>

namespace nimbalo::token_stats {

// One line that counts (it passed the reader's filters and has a non-zero total).
struct LineRecord {
    std::uint64_t ts = 0;
    std::uint64_t key = 0;  // hash of the turn key (Claude Code, Codex records)
    std::uint64_t input = 0, cache = 0, output = 0, total = 0;
    std::uint64_t thinking = 0;  // Claude Code
    bool event = false;          // Codex token_count line
};

class LineList {
  public:
    void push_back(const LineRecord& r);
    // Calls `fn` with each line, in the order they were added.
    template <class Fn>
    void for_each(Fn&& fn) const {
        std::size_t left = size_;
        for (std::size_t c = 0; c < chunks_.size() && left > 0; ++c) {
            const std::size_t n = std::min(left, chunk_capacity(c));
            for (std::size_t i = 0; i < n; ++i) fn(unpack(chunks_[c][i]));
            left -= n;
        }
    }
    // Drops the lines stamped before `ts`.
    void keep_from(std::uint64_t ts);
    void clear();
    std::size_t size() const { return size_; }
    // The bytes its lines hold, chunks counted whole.
    std::size_t bytes() const;

  private:
    struct Packed {
        std::uint64_t ts_flags;  // the stamp below bit 48; kEvent, kWide above
        std::uint64_t key;
        std::uint32_t input, cache, output, total;  // when wide: `input` indexes `wide_`
    };
    static_assert(sizeof(Packed) == 32);

    static std::size_t chunk_capacity(std::size_t chunk);
    LineRecord unpack(const Packed& p) const;

    std::vector<std::unique_ptr<Packed[]>> chunks_;
    std::vector<LineRecord> wide_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // lines the chunks hold, all but the last one full
};

}  // namespace nimbalo::token_stats
