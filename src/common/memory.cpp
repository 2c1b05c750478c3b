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
#if defined(__GLIBC__)
    // Left to itself the allocator raises its mapping threshold to the largest block freed, so
    // after the first large buffer every block up to that size is carved from the arenas. Blocks
    // that grow with the day (a scan's turn map and result) then land past the last ones, among
    // small lasting ones, and each scan pushes the arenas' used pages up. A fixed threshold keeps
    // every block of 128 KiB or more in a mapping of its own, returned whole when freed.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    std::thread([interval] {
        for (;;) {
            std::this_thread::sleep_for(interval);
            release_free_memory();
        }
    }).detach();
}

}  // namespace nimbalo
