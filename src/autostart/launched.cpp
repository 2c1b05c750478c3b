#include "autostart/launched.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace nimbalo::autostart {

bool launched_by_autostart() {
    static const bool value = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t start = all.find('\0');  // skip the program path
        while (start != std::string::npos && start + 1 < all.size()) {
            std::size_t end = all.find('\0', start + 1);
            if (all.compare(start + 1, end - start - 1, "--autostart") == 0) return true;
            start = end;
        }
        return false;
    }();
    return value;
}

}  // namespace nimbalo::autostart
