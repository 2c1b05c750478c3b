#include "autostart/launched.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace nimbalo::autostart {

bool launched_by_autostart() {
    static const bool value = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Every argument counts, the program path included.
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            if (all.compare(start, end - start, "--autostart") == 0) return true;
            start = end + 1;
        }
        return false;
    }();
    return value;
}

}  // namespace nimbalo::autostart
