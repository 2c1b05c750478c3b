#pragma once
// Figures of this process from /proc/self/status.
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace nimbalo::bench {

// A field in KiB ("VmRSS:" resident now, "VmHWM:" the peak), 0 when absent.
inline long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return 0;
}

}  // namespace nimbalo::bench
