#pragma once
// The process's heap.

namespace nimbalo {

// Gives the heap's free memory back to the system. The allocator keeps what a large piece of
// work freed for reuse (in every thread's arena); after a one-off burst that would stay resident.
void release_free_memory();

}  // namespace nimbalo
