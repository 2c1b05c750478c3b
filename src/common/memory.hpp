#pragma once
// The process's heap.
#include <chrono>

namespace nimbalo {

// Gives the heap's free memory back to the system. The allocator keeps what a large piece of
// work freed for reuse (in every thread's arena); after a one-off burst that would stay resident.
void release_free_memory();

// Starts a thread that gives the heap's free memory back every `interval`, for the life of the
// process. Hours of small work (log scans, events, page commands on many threads) leave free
// pages scattered through the arenas that the allocator alone never returns; a pass over a heap
// of this size costs about a millisecond. Large blocks are kept out of the arenas from then on.
void keep_heap_trimmed(std::chrono::seconds interval);

}  // namespace nimbalo
