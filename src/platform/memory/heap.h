// The process heap tuned for a large model built at once (a received state, a configuration download):
// the memory the model grows into is backed by huge pages where the system allows it (one page fault per
// 2 MiB instead of one per 4 KiB), and memory freed by a burst stays with the process for the next one.
#pragma once

#include <cstddef>

namespace platform {

// What the program reserves for its model at start (a model of 16,000 configuration rows takes about 6 MiB).
constexpr size_t kModelHeapReserve = size_t{128} << 20;

// Reserves `reserve` bytes of address space at the top of the heap for huge pages (nothing is committed
// until it is touched), keeps freed memory up to that much, and serves blocks up to 32 MiB from the heap
// (the model's large tables included) rather than from mappings of their own. Once per process; later
// calls do nothing. Call it first thing in main, before other threads start. Does nothing under a
// sanitizer, whose allocator ignores these settings.
void PrepareHeap(size_t reserve);

// Freed heap memory up to `bytes` stays with the process instead of going back to the system. Only ever
// raises the amount kept.
void KeepFreedHeap(size_t bytes);

// Bytes reserved by PrepareHeap that are advised for huge pages (0 when the system refused or no call).
size_t HugePageHeapBytes();

}  // namespace platform
