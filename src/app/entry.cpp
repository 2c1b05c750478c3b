#include "app/entry.hpp"

#include <cstdio>
#include <string_view>

namespace nimbalo {

int app_main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (std::string_view(argv[i]) == "--mcp") return 0;
    std::fputs("nimbalo 1.6.11\n", stderr);
    return 0;
}

}  // namespace nimbalo
