/*
 * Starts detached threads and passes them a heap block that changes owner on the way. StartThread
 * fills the block, RunThread hands it to the thread function, and that function ends through
 * EndThread, which frees it. StartWorkerThread adds a layer for plain functions: WorkerMain
 * unpacks a second heap object, runs the function and calls EndThread on its behalf.
 */
#include "foundation/sync/thread_start.h"

#include <atomic>
#include <new>

#include "platform/thread.h"

namespace {

// The argument block: owned by the new thread from the moment it starts, freed by EndThread.
struct ThreadArgumentBlock {
    std::shared_ptr<platform::Event> doneEvent;
    void* userArgument = nullptr;
    StartThreadFunction function = nullptr;
};

// Atomic because starting threads raise it while ending threads lower it.
std::atomic<long> g_liveBlocks{0};

void* RunThread(void* raw) {
    auto* block = static_cast<ThreadArgumentBlock*>(raw);
    block->function(block);
    return nullptr;
}

void FreeBlock(ThreadArgumentBlock* block) {
    delete block;
    --g_liveBlocks;
}

// The argument of a StartWorkerThread thread.
struct Worker {
    void (*fn)(void*);
    void* arg;
};

void WorkerMain(void* block) {
    auto* worker = static_cast<Worker*>(GetThreadArgument(block));
    worker->fn(worker->arg);
    // Freed before EndThread, which does not return.
    delete worker;
    EndThread(block);
}

}  // namespace

int StartThread(StartThreadFunction function, size_t stackSize, void* userArgument,
                std::shared_ptr<platform::Event>* doneEvent) {
    auto* block = new (std::nothrow) ThreadArgumentBlock;
    if (block == nullptr) return 0;
    ++g_liveBlocks;
    if (doneEvent != nullptr) {
        block->doneEvent = std::make_shared<platform::Event>(true, false);
    }
    block->userArgument = userArgument;
    block->function = function;
    // The starter's reference is taken before the start: afterwards the block belongs to the thread.
    std::shared_ptr<platform::Event> event = block->doneEvent;
    if (!platform::StartDetachedThread(RunThread, block, stackSize)) {
        FreeBlock(block);
        return 0;
    }
    // Written only after a successful start, so a failed one leaves the caller's pointer as it
    // was.
    if (doneEvent != nullptr) *doneEvent = std::move(event);
    return 1;
}

void* GetThreadArgument(void* block) {
    return static_cast<ThreadArgumentBlock*>(block)->userArgument;
}

void EndThread(void* raw) {
    auto* block = static_cast<ThreadArgumentBlock*>(raw);
    // Moved out first, because the event must outlive the block. The block is freed before Set, so
    // a waiter that wakes finds the live count already lowered.
    std::shared_ptr<platform::Event> event = std::move(block->doneEvent);
    FreeBlock(block);
    if (event) event->Set();
    // The call below does not return, so the reference is dropped by hand instead of being left to
    // the end of the scope.
    event.reset();
    platform::ExitCurrentThread();
}

bool StartWorkerThread(void (*fn)(void*), void* arg) {
    auto* worker = new Worker{fn, arg};
    if (StartThread(&WorkerMain, 0, worker, nullptr)) return true;
    // No thread took the object over, so it is still owned here.
    delete worker;
    return false;
}

long ThreadStartLiveBlocks() {
    return g_liveBlocks.load();
}
