#include "common/clock.hpp"

#include <chrono>

namespace nimbalo {

std::uint64_t now_unix_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace nimbalo
