#include "transport/gjv/gjv_socket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "transport/common/fwz_trace.h"
#include "transport/gjv/gjv_segment.h"

namespace {

// Counts one operation in progress for its scope. The last one to end wakes a close that waits for it
// (without a waiter that costs no system call). Nothing of the socket is read after the count goes down:
// the close may return at once and its caller destroy the socket.
class OperationScope {
  public:
    explicit OperationScope(std::atomic<int32_t>* count) : count_(count) { count_->fetch_add(1); }
    ~OperationScope() { End(); }
    void End() {
        if (count_ == nullptr) return;
        if (count_->fetch_sub(1) == 1) count_->notify_all();
        count_ = nullptr;
    }

  private:
    std::atomic<int32_t>* count_;
};

// A waiter that finds its event clear spins a while before it sleeps only while spins of this socket lately
// found the event set: the peer runs on another processor and keeps answering within the spin (a batch of
// packets keeps coming), where a sleep would cost a wake-up and hand this processor to another thread. A spin
// that ends unanswered stops the spinning; after that only every kProbeEvery-th wait looks briefly whether
// the peer answers again. With every processor busy a woken peer is mostly queued on its waker's processor
// and runs only once this thread sleeps, so there the spins stay off and cost only the rare short look.
constexpr int32_t kSpinMax = 1024;  // about 20 µs of pause instructions
constexpr int32_t kSpinProbe = 64;
constexpr uint32_t kProbeEvery = 8;

uint32_t Fail(uint32_t code) {
    platform::SetThreadLastError(code);
    return code;
}

// A creator that no longer exists leaves a stale segment behind (it was killed before its destroy).
bool CreatorEnded(uint32_t pid) {
    if (pid == 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string GJVSocket::BaseName(uint32_t processId, uint16_t port) {
    char name[64];
    std::snprintf(name, sizeof name, "Global\\GJV.PID:%u.PORT:%u", processId, static_cast<unsigned>(port));
    return name;
}

uint32_t* GJVSocket::Word(size_t offset) const {
    return reinterpret_cast<uint32_t*>(memory_.Data() + offset);
}

bool GJVSocket::ClosedSet() const {
    return std::atomic_ref<uint32_t>(*Word(gjv::kClosedOffset)).load(std::memory_order_acquire) != 0;
}

uint32_t* GJVSocket::ClosedWord() const {
    return Word(gjv::kClosedOffset);
}

uint32_t* GJVSocket::WakeSequenceWord() const {
    return Word(gjv::kWakeSequenceOffset);
}

// Every change a waiter looks for is stored before the sequence moves; a waiter announces itself before it
// reads the sequence, so a setter that sees no waiter has moved the sequence before any later sleep starts
// (which then returns at once). Sequentially consistent throughout.
void GJVSocket::WakeAll() {
    std::atomic_ref<uint32_t>(*WakeSequenceWord()).fetch_add(1);
    WakeSleepers();
}

void GJVSocket::WakeSleepers() {
    if (std::atomic_ref<uint32_t>(*Word(gjv::kWaitersOffset)).load() != 0)
        platform::FutexWakeAll(WakeSequenceWord());
}

// Events are set and cleared under the socket's mutex, so an event found set needs no wake-up: nobody
// has cleared it since, and no waiter sleeps on it. A set that moved the sequence → true: the caller
// wakes the sleepers once it has released the mutex (a woken waiter then finds it free).
bool GJVSocket::SetEvent(size_t offset) {
    std::atomic_ref<uint32_t> event(*Word(offset));
    if (event.load() != 0) return false;
    event.store(1);
    std::atomic_ref<uint32_t>(*WakeSequenceWord()).fetch_add(1);
    return true;
}

void GJVSocket::ResetEvent(size_t offset) {
    std::atomic_ref<uint32_t>(*Word(offset)).store(0, std::memory_order_release);
}

GJVSocket* GJVSocket::Create(uint32_t processId, uint16_t port) {
    auto* socket = new GJVSocket;
    if (socket->open_.exchange(1) != 0) {
        delete socket;
        Fail(GJV_E_ALREADY_OPEN);
        return nullptr;
    }
    std::string base = BaseName(processId, port);
    socket->name_ = base;
    FWZ_TRACE_C("FWZ Creating mutex %s", (base + ".Lock").c_str());
    std::string mapName = base + ".FileMap";
    platform::SharedMemoryResult result = socket->memory_.Create(mapName, gjv::kSegmentBytes);
    if (result == platform::SharedMemoryResult::kExists) {
        platform::SharedMemory stale;
        if (stale.Open(mapName, gjv::kSegmentBytes) == platform::SharedMemoryResult::kOk &&
            CreatorEnded(platform::LoadU32(stale.Data() + gjv::kCreatorPidOffset))) {
            FWZ_TRACE_C("FWZ Removing GJV socket %s of an ended process", base.c_str());
            stale.Unlink();
            result = socket->memory_.Create(mapName, gjv::kSegmentBytes);
        }
    }
    if (result != platform::SharedMemoryResult::kOk) {
        uint32_t code = result == platform::SharedMemoryResult::kExists ? GJV_ERROR_ALREADY_EXISTS : 8;
        delete socket;
        Fail(code);
        return nullptr;
    }
    socket->owner_ = true;
    uint8_t* s = socket->memory_.Data();
    gjv::InitSegment(s, 0);
    if (!platform::SharedMutexInit(s + gjv::kMutexOffset)) {
        socket->memory_.Unlink();
        delete socket;
        Fail(8);
        return nullptr;
    }
    std::atomic_ref<uint32_t>(*socket->Word(gjv::kSpaceAvailOffset)).store(1);
    // The creator's identifier is stored last: an opener that reads 0 finds the socket not ready yet.
    std::atomic_ref<uint32_t>(*socket->Word(gjv::kCreatorPidOffset))
        .store(static_cast<uint32_t>(::getpid()), std::memory_order_release);
    return socket;
}

// The same test an open makes of the segment (this user's, private, large enough), without mapping it:
// a connect asks this of every local peer, and an unmapping costs every processor of the process a flush.
bool GJVSocket::Exists(uint32_t processId, uint16_t port) {
    const std::string name = platform::SharedMemoryName(BaseName(processId, port) + ".FileMap");
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0 &&
                        info.st_size > 0 && static_cast<size_t>(info.st_size) >= gjv::kSegmentBytes;
    ::close(fd);
    return usable;
}

GJVSocket* GJVSocket::Open(uint32_t processId, uint16_t port) {
    auto* socket = new GJVSocket;
    socket->open_.store(1);
    std::string base = BaseName(processId, port);
    socket->name_ = base;
    FWZ_TRACE_C("FWZ opening mutex %s", (base + ".Lock").c_str());
    platform::SharedMemoryResult result = socket->memory_.Open(base + ".FileMap", gjv::kSegmentBytes);
    uint32_t code = 0;
    if (result == platform::SharedMemoryResult::kNotFound)
        code = GJV_ERROR_FILE_NOT_FOUND;
    else if (result == platform::SharedMemoryResult::kRefused)
        code = GJV_ERROR_ACCESS_DENIED;
    else if (result != platform::SharedMemoryResult::kOk)
        code = 8;
    else if (std::atomic_ref<uint32_t>(*socket->Word(gjv::kCreatorPidOffset))
                 .load(std::memory_order_acquire) == 0)
        code = GJV_ERROR_FILE_NOT_FOUND;
    if (code != 0) {
        delete socket;
        Fail(code);
        return nullptr;
    }
    return socket;
}

void GJVSocket::Retire(GJVSocket* socket) {
    if (socket == nullptr) return;
    socket->Close();
    if (socket->owner_ && !socket->nameRemoved_) socket->memory_.Unlink();
    socket->nameRemoved_ = true;
}

void GJVSocket::Destroy(GJVSocket* socket) {
    if (socket == nullptr) return;
    Retire(socket);
    socket->memory_.Close();
    delete socket;
}

void GJVSocket::Close() {
    if (open_.exchange(0) == 0 || !memory_.IsMapped()) return;
    localClosed_.store(1);
    if (owner_) {
        std::atomic_ref<uint32_t>(*ClosedWord()).store(1);
        platform::FutexWakeAll(ClosedWord());  // the peer's watch on it
    }
    WakeAll();
    // The last operation to end wakes this wait; the wait does not sleep once the count has changed.
    for (int32_t busy = inProgress_.load(); busy > 0; busy = inProgress_.load()) inProgress_.wait(busy);
}

uint32_t GJVSocket::CreatorProcessId() {
    return std::atomic_ref<uint32_t>(*Word(gjv::kCreatorPidOffset)).load(std::memory_order_acquire);
}

uint32_t GJVSocket::Lock() {
    switch (platform::SharedMutexLock(memory_.Data() + gjv::kMutexOffset)) {
        case platform::SharedMutexResult::kAcquired:
            return 0;
        case platform::SharedMutexResult::kAbandoned:
            return GJV_E_MUTEX_ABANDONED;
        default:
            FwzFail("GJVSocket::Lock failed.");
    }
}

void GJVSocket::Unlock() {
    if (!platform::SharedMutexUnlock(memory_.Data() + gjv::kMutexOffset))
        FwzFail("GJVSocket::Unlock failed.");
}

uint32_t GJVSocket::Wait(WaitEvent event, uint32_t timeoutMs) {
    std::atomic_ref<uint32_t> signalled(
        *Word(event == kSpaceAvail ? gjv::kSpaceAvailOffset : gjv::kDataAvailOffset));
    if (localClosed_.load() != 0 || ClosedSet()) return GJV_E_SOCKET_CLOSED;
    if (signalled.load() != 0) return 0;
    int32_t budget = spinBudget_.load(std::memory_order_relaxed);
    if (budget == 0 && waitCount_.fetch_add(1, std::memory_order_relaxed) % kProbeEvery == 0)
        budget = kSpinProbe;
    if (budget > 0) {
        for (int32_t look = 0; look < budget; ++look) {
            platform::CpuRelax();
            if (localClosed_.load() != 0 || ClosedSet()) return GJV_E_SOCKET_CLOSED;
            if (signalled.load() != 0) {
                spinBudget_.store(std::min(kSpinMax, 2 * budget), std::memory_order_relaxed);
                return 0;
            }
        }
        spinBudget_.store(0, std::memory_order_relaxed);
    }
    std::atomic_ref<uint32_t> waiters(*Word(gjv::kWaitersOffset));
    const uint32_t start = timeoutMs == GJV_NO_LIMIT ? 0 : platform::TickCount();
    for (;;) {
        waiters.fetch_add(1);
        uint32_t sequence = std::atomic_ref<uint32_t>(*WakeSequenceWord()).load();
        uint32_t result = 0xFFFFFFFF;
        if (localClosed_.load() != 0 || ClosedSet())
            result = GJV_E_SOCKET_CLOSED;
        else if (signalled.load() != 0)
            result = 0;
        uint32_t remaining = GJV_NO_LIMIT;
        if (result == 0xFFFFFFFF && timeoutMs != GJV_NO_LIMIT) {
            uint32_t used = platform::TickCount() - start;
            if (used >= timeoutMs) result = GJV_WSAETIMEDOUT;
            remaining = timeoutMs - used;
        }
        // A word that changed as this thread went to sleep: the peer runs alongside, the next wait spins.
        if (result == 0xFFFFFFFF && platform::FutexSleep(WakeSequenceWord(), sequence, remaining) ==
                                        platform::FutexWaitResult::kDiffered)
            spinBudget_.store(kSpinProbe, std::memory_order_relaxed);
        waiters.fetch_sub(1);
        if (result != 0xFFFFFFFF) return result;
    }
}

// A failure that ends the socket: traced, the socket closed, the error returned.
uint32_t GJVSocket::Broken(uint32_t error, const char* reason) {
    if (reason != nullptr) FwzTraceCode(error, "FWZ GJV socket %s refused: %s.", name_.c_str(), reason);
    Close();
    return Fail(error);
}

uint32_t GJVSocket::Write(const uint8_t* packet) {
    return Put(packet, true);
}

uint32_t GJVSocket::TryWrite(const uint8_t* packet) {
    return Put(packet, false);
}

uint32_t GJVSocket::Put(const uint8_t* packet, bool wait) {
    if (open_.load() == 0) return Fail(GJV_E_SOCKET_CLOSED);
    OperationScope operation(&inProgress_);
    uint8_t* s = memory_.Data();
    for (;;) {
        uint32_t error = Lock();
        if (error != 0) {
            Unlock();
            operation.End();
            return Broken(error, nullptr);
        }
        const char* reason = nullptr;
        gjv::SegmentResult result = gjv::PutPacket(s, packet, &reason);
        if (result == gjv::SegmentResult::kOk) {
            bool moved = SetEvent(gjv::kDataAvailOffset);
            Unlock();
            if (moved) WakeSleepers();
            return 0;
        }
        if (result == gjv::SegmentResult::kCorrupt) {
            Unlock();
            operation.End();
            return Broken(GJV_ERROR_INVALID_DATA, reason);
        }
        if (!wait) {
            Unlock();
            return kFull;
        }
        ResetEvent(gjv::kSpaceAvailOffset);
        Unlock();
        error = Wait(kSpaceAvail, GJV_NO_LIMIT);
        if (error != 0) return Fail(error);
    }
}

bool GJVSocket::DataWaiting() const {
    return std::atomic_ref<uint32_t>(*Word(gjv::kDataAvailOffset)).load(std::memory_order_acquire) != 0;
}

uint32_t GJVSocket::WriteSeveral(const uint8_t* const* packets, uint32_t count, bool wait,
                                 uint32_t* written) {
    *written = 0;
    if (open_.load() == 0) return Fail(GJV_E_SOCKET_CLOSED);
    OperationScope operation(&inProgress_);
    uint8_t* s = memory_.Data();
    uint32_t& done = *written;
    while (done < count) {
        uint32_t error = Lock();
        if (error != 0) {
            Unlock();
            operation.End();
            return Broken(error, nullptr);
        }
        const char* reason = nullptr;
        const uint32_t first = done;
        gjv::SegmentResult result = gjv::SegmentResult::kOk;
        while (done < count &&
               (result = gjv::PutPacket(s, packets[done], &reason)) == gjv::SegmentResult::kOk)
            ++done;
        if (result == gjv::SegmentResult::kCorrupt) {
            Unlock();
            operation.End();
            return Broken(GJV_ERROR_INVALID_DATA, reason);
        }
        bool moved = done > first && SetEvent(gjv::kDataAvailOffset);
        if (done < count && wait) ResetEvent(gjv::kSpaceAvailOffset);
        Unlock();
        if (moved) WakeSleepers();
        if (done < count && !wait) return kFull;
        if (done < count) {
            error = Wait(kSpaceAvail, GJV_NO_LIMIT);
            if (error != 0) return Fail(error);
        }
    }
    return 0;
}

uint32_t GJVSocket::Read(uint8_t* buffer, uint32_t size, uint32_t* length, uint32_t timeoutMs) {
    if (open_.load() == 0) return Fail(GJV_E_SOCKET_CLOSED);
    OperationScope operation(&inProgress_);
    uint8_t* s = memory_.Data();
    const uint32_t start = timeoutMs == GJV_NO_LIMIT ? 0 : platform::TickCount();
    for (;;) {
        uint32_t remaining = GJV_NO_LIMIT;
        if (timeoutMs != GJV_NO_LIMIT) {
            uint32_t used = platform::TickCount() - start;
            remaining = used >= timeoutMs ? 0 : timeoutMs - used;
        }
        uint32_t error = Wait(kDataAvail, remaining);
        if (error == GJV_WSAETIMEDOUT || error == GJV_E_SOCKET_CLOSED) return Fail(error);
        if (error != 0) FwzFail("Unexpected return code from GJVSocket::Wait (%d).", static_cast<int>(error));
        error = Lock();
        if (error != 0) {
            Unlock();
            operation.End();
            return Broken(error, nullptr);
        }
        const char* reason = nullptr;
        uint32_t bytes = 0;
        gjv::SegmentResult result = gjv::TakePacket(s, buffer, size, &bytes, &reason);
        if (result == gjv::SegmentResult::kEmpty) {
            ResetEvent(gjv::kDataAvailOffset);
            Unlock();
            continue;
        }
        if (result == gjv::SegmentResult::kCorrupt) {
            Unlock();
            operation.End();
            return Broken(GJV_ERROR_INVALID_DATA, reason);
        }
        bool moved = result == gjv::SegmentResult::kOk && SetEvent(gjv::kSpaceAvailOffset);
        Unlock();
        if (moved) WakeSleepers();
        if (length != nullptr) *length = bytes;
        if (result == gjv::SegmentResult::kTooSmall) return Fail(GJV_E_BUFFER_TOO_SMALL);
        return 0;
    }
}

uint32_t GJVSocket::ReadQueued(uint8_t* buffer, uint32_t size, uint32_t* bytes) {
    *bytes = 0;
    if (open_.load() == 0) return Fail(GJV_E_SOCKET_CLOSED);
    OperationScope operation(&inProgress_);
    uint8_t* s = memory_.Data();
    for (;;) {
        uint32_t error = Wait(kDataAvail, GJV_NO_LIMIT);
        if (error == GJV_E_SOCKET_CLOSED) return Fail(error);
        if (error != 0) FwzFail("Unexpected return code from GJVSocket::Wait (%d).", static_cast<int>(error));
        error = Lock();
        if (error != 0) {
            Unlock();
            operation.End();
            return Broken(error, nullptr);
        }
        uint32_t taken = 0;
        uint32_t packets = 0;
        gjv::SegmentResult result = gjv::SegmentResult::kOk;
        const char* reason = nullptr;
        for (;;) {
            uint32_t length = 0;
            result = gjv::TakePacket(s, buffer + taken, size - taken, &length, &reason);
            if (result != gjv::SegmentResult::kOk) break;
            taken += length;
            ++packets;
        }
        if (result == gjv::SegmentResult::kCorrupt) {
            Unlock();
            operation.End();
            return Broken(GJV_ERROR_INVALID_DATA, reason);
        }
        // Empty now: the event is cleared while the mutex is held, as a read that finds the ring empty does.
        if (result == gjv::SegmentResult::kEmpty) ResetEvent(gjv::kDataAvailOffset);
        bool moved = packets > 0 && SetEvent(gjv::kSpaceAvailOffset);
        Unlock();
        if (moved) WakeSleepers();
        if (packets == 0 && result == gjv::SegmentResult::kTooSmall) return Fail(GJV_E_BUFFER_TOO_SMALL);
        if (packets == 0) continue;
        *bytes = taken;
        return 0;
    }
}
