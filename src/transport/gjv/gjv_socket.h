// GJVSocket: one endpoint of the GJV same-machine transport, a 128 KiB shared segment (transport/
// gjv_segment.h) holding a small packet queue, its robust mutex and its SpaceAvail, DataAvail and Closed
// events. A process reads packets from its own socket and writes packets into its peer's. The segment's
// name derives from "Global\GJV.PID:%u.PORT:%u" and the runtime directory; it is created mode 0600 and
// opened only when it belongs to this user.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/error_table.h"
#include "platform/machine/shared_memory.h"

// Result codes of the GJV transport (FWZ facility).
constexpr uint32_t GJV_E_PEER_ENDED = 0xE1030013;
constexpr uint32_t GJV_E_PEER_CLOSED = 0xE1030014;
constexpr uint32_t GJV_E_LOCAL_CLOSED = 0xE1030015;
constexpr uint32_t GJV_E_SOCKET_CLOSED = 0xE1030016;
constexpr uint32_t GJV_E_MUTEX_ABANDONED = 0xE1030017;
constexpr uint32_t GJV_E_ALREADY_OPEN = 0xE1030018;
constexpr uint32_t GJV_E_BUFFER_TOO_SMALL = 0xE1030006;
constexpr uint32_t GJV_ERROR_INVALID_DATA = 13;   // the segment breaks its own layout
constexpr uint32_t GJV_ERROR_FILE_NOT_FOUND = 2;  // no such socket
constexpr uint32_t GJV_ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t GJV_ERROR_ACCESS_DENIED = 5;  // another user's socket
constexpr uint32_t GJV_WSAETIMEDOUT = 10060;
constexpr uint32_t GJV_NO_LIMIT = 0xFFFFFFFF;

inline constexpr platform::ErrorInfo kGjvErrors[] = {
    {GJV_E_BUFFER_TOO_SMALL, "GJV_E_BUFFER_TOO_SMALL",
     "the caller's buffer is too small for the packet (the packet stays queued)"},
    {GJV_E_PEER_ENDED, "GJV_E_PEER_ENDED", "the GJV peer process has ended"},
    {GJV_E_PEER_CLOSED, "GJV_E_PEER_CLOSED", "the GJV peer closed its socket"},
    {GJV_E_LOCAL_CLOSED, "GJV_E_LOCAL_CLOSED", "the local GJV socket was closed"},
    {GJV_E_SOCKET_CLOSED, "GJV_E_SOCKET_CLOSED", "a GJV socket is closed"},
    {GJV_E_MUTEX_ABANDONED, "GJV_E_MUTEX_ABANDONED", "a GJV socket mutex was abandoned"},
    {GJV_E_ALREADY_OPEN, "GJV_E_ALREADY_OPEN", "a GJV socket object is already open"},
    {GJV_ERROR_INVALID_DATA, "GJV_ERROR_INVALID_DATA", "a GJV segment breaks its layout"},
    {GJV_ERROR_FILE_NOT_FOUND, "GJV_ERROR_FILE_NOT_FOUND", "no GJV socket of that name exists"},
    {GJV_ERROR_ALREADY_EXISTS, "GJV_ERROR_ALREADY_EXISTS", "a GJV socket of that name exists already"},
    {GJV_ERROR_ACCESS_DENIED, "GJV_ERROR_ACCESS_DENIED", "the GJV socket belongs to another user"},
    {GJV_WSAETIMEDOUT, "GJV_WSAETIMEDOUT", "the time limit passed"},
};

class GJVSocket {
  public:
    enum WaitEvent { kSpaceAvail, kDataAvail };

    // "Global\GJV.PID:%u.PORT:%u"
    static std::string BaseName(uint32_t processId, uint16_t port);

    // Creates the socket (its segment must not exist yet, unless its creator has ended: then the stale
    // segment is removed first) → the socket, or null with the thread's last error set.
    static GJVSocket* Create(uint32_t processId, uint16_t port);
    // Opens an existing socket of this user → the socket, or null with the thread's last error set.
    static GJVSocket* Open(uint32_t processId, uint16_t port);
    // True when a socket of this user exists under that name on this machine (its segment can be opened).
    static bool Exists(uint32_t processId, uint16_t port);
    // Closes, unmaps and frees (null is ignored). The creator's destroy removes the segment's name.
    static void Destroy(GJVSocket* socket);
    // The first part of a destroy (null is ignored): closes and, for the creator, removes the segment's
    // name, so that nothing can open it any more; the destroy that follows only unmaps and frees. Unmapping
    // costs each processor this process runs on a flush of its address translations, so a caller may leave
    // that part for later, off its own path.
    static void Retire(GJVSocket* socket);

    // Marks the socket closed (reads and writes then fail with 0xE1030016), wakes this process's waiters,
    // sets Closed when this process created it, and waits for the operations in progress to end.
    void Close();

    // 0 when taken; 0xE1030017 when its holder died (the caller treats that as a failure).
    uint32_t Lock();
    void Unlock();
    // Waits for the event, this object's close or Closed → 0, 0xE1030016 on a close, 10060 on time-out.
    uint32_t Wait(WaitEvent event, uint32_t timeoutMs);

    // Queues one packet (its first 16 bits are the body length) into this socket, waiting while the ring
    // or the units are full → 0 or an error. A failing lock or a corrupt segment closes the socket.
    uint32_t Write(const uint8_t* packet);
    // As Write, without waiting: 10035 (nothing queued) while the ring or the units are full.
    static constexpr uint32_t kFull = 10035;
    uint32_t TryWrite(const uint8_t* packet);
    // Queues `count` packets in their order as Write does each, but puts as many as there is room for under
    // one hold of the mutex and sets DataAvail (one wake-up of the reader) once per hold → 0 with
    // *written = count, or an error. Without `wait`, a full ring or segment ends the call instead: kFull with
    // the first *written packets queued.
    uint32_t WriteSeveral(const uint8_t* const* packets, uint32_t count, bool wait, uint32_t* written);
    // DataAvail is set: a packet is queued for the reader of this socket.
    bool DataWaiting() const;
    // Takes one packet into buffer → 0 with *length = body length + 4, or an error: 0xE1030006 leaves
    // the packet queued with its header copied; 10060 when timeoutMs (0xFFFFFFFF: no limit) passed.
    uint32_t Read(uint8_t* buffer, uint32_t size, uint32_t* length, uint32_t timeoutMs = GJV_NO_LIMIT);
    // Waits without limit as Read does, then takes every queued packet that fits into buffer (in their
    // order, one after the other, each with its header) under one hold of the mutex, and frees their room
    // with one wake-up of a waiting writer → 0 with *bytes the total, or an error as Read's. A buffer of
    // kReadQueuedBytes holds whatever the segment can queue.
    static constexpr uint32_t kReadQueuedBytes = 131072;
    uint32_t ReadQueued(uint8_t* buffer, uint32_t size, uint32_t* bytes);

    // The creator's process identifier (offset 0 of the segment).
    uint32_t CreatorProcessId();
    bool IsOwner() const { return owner_; }
    bool IsOpen() const { return open_.load() != 0; }
    // Closed set by the creator, and the futex word that changes with every set or close.
    bool ClosedSet() const;
    uint32_t* WakeSequenceWord() const;
    // The Closed word itself (0 while clear): the creator's close wakes its waiters, in every process.
    uint32_t* ClosedWord() const;
    uint8_t* SegmentForTest() const { return memory_.Data(); }
    const std::string& Name() const { return name_; }

  private:
    GJVSocket() = default;
    ~GJVSocket() = default;
    uint32_t* Word(size_t offset) const;
    bool SetEvent(size_t offset);
    void ResetEvent(size_t offset);
    void WakeAll();
    void WakeSleepers();
    uint32_t Broken(uint32_t error, const char* reason);
    uint32_t WaitForChange(uint32_t sequence, uint32_t timeoutMs);
    uint32_t Put(const uint8_t* packet, bool wait);

    std::string name_;
    platform::SharedMemory memory_;
    bool owner_ = false;
    bool nameRemoved_ = false;  // the creator's retire has removed the segment's name
    std::atomic<uint32_t> open_{0};
    std::atomic<int32_t> inProgress_{0};
    std::atomic<uint32_t> localClosed_{0};
    // Pause spins a wait of this process makes before it sleeps (0: none), and the waits counted for the
    // occasional short look while it is 0.
    std::atomic<int32_t> spinBudget_{0};
    std::atomic<uint32_t> waitCount_{0};
};
