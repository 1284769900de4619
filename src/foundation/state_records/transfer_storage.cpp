/*
 * Cache of large freed blocks, shared by the process under one mutex. TakeStorage scans an
 * unordered table for the smallest block that fits and takes it out; GiveStorage puts a block back
 * while both the table and the byte limit have room. The size given back must be the one
 * TakeStorage reported, since the byte count and later fits rest on it.
 */
#include "foundation/state_records/transfer_storage.h"

#include <mutex>
#include <new>

namespace transfer {

namespace {

// Blocks below this size come from the heap without a detour (they are cheap to fill again).
constexpr size_t kSmallestKept = 64 * 1024;
constexpr int kMaxKeptBlocks = 128;

struct Kept {
    void* block;
    size_t size;
};

struct Store {
    std::mutex lock;
    Kept blocks[kMaxKeptBlocks];
    int count = 0;
    size_t bytes = 0;
};

Store& TheStore() {
    static Store* store = new Store();  // never destroyed: blocks may be given back during exit
    return *store;
}

}  // namespace

void* TakeStorage(size_t bytes, size_t* size) {
    if (bytes == 0) bytes = 1;
    if (bytes >= kSmallestKept) {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        int best = -1;
        for (int i = 0; i < store.count; ++i) {
            const size_t have = store.blocks[i].size;
            // A 100 KiB request accepts a kept block of 200 KiB but not one of 256 KiB, whose half
            // is already more than was asked for.
            if (have >= bytes && have / 2 <= bytes && (best < 0 || have < store.blocks[best].size)) best = i;
        }
        if (best >= 0) {
            const Kept found = store.blocks[best];
            // The last entry fills the hole, so entries 0 to count - 1 stay in use without gaps.
            store.blocks[best] = store.blocks[--store.count];
            store.bytes -= found.size;
            *size = found.size;
            return found.block;
        }
    }
    *size = bytes;
    return ::operator new(bytes);
}

void GiveStorage(void* block, size_t size) {
    if (block == nullptr) return;
    if (size >= kSmallestKept) {
        Store& store = TheStore();
        std::lock_guard<std::mutex> hold(store.lock);
        if (store.count < kMaxKeptBlocks && store.bytes + size <= kKeptStorageLimit) {
            store.blocks[store.count++] = {block, size};
            store.bytes += size;
            return;
        }
    }
    ::operator delete(block);
}

size_t KeptStorageBytes() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    return store.bytes;
}

}  // namespace transfer
