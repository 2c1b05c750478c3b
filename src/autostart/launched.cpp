#include "autostart/launched.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace nimbalo::autostart {

bool cmdline_has_autostart(std::string_view cmdline) {
    std::size_t start = 0;
    while (start < cmdline.size()) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string_view::npos) end = cmdline.size();
        if (cmdline.substr(start, end - start) == "--autostart") return true;
        start = end + 1;
    }
    return false;
}

bool launched_by_autostart() {
    static const bool value = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return cmdline_has_autostart(all);
    }();
    return value;
}

}  // namespace nimbalo::autostart
