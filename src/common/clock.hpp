#pragma once
#include <cstdint>

namespace nimbalo {

// Milliseconds since the Unix epoch (0 before it). The one wall clock for stored and exchanged
// times; intervals use std::chrono::steady_clock.
std::uint64_t now_unix_ms();

// a - b, or 0 when b is later.
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
// a + b, or the largest value when the sum overflows.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace nimbalo
