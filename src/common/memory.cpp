#include "common/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nimbalo {

void release_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void keep_heap_trimmed(std::chrono::seconds interval) {
    std::thread([interval] {
        for (;;) {
            std::this_thread::sleep_for(interval);
            release_free_memory();
        }
    }).detach();
}

}  // namespace nimbalo
