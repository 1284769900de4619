// Locks shared between the threads of the process. LockObject is a named, non-nesting lock that knows
// its owner thread (a second Lock by the owner returns 0 and takes nothing); CSyncCriticalSect is a
// plain re-entrant critical section with the scope guard CSyncLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/host.h"

inline constexpr int32_t kLockTypeCriticalSection = 2;
inline constexpr int32_t kLockTypeDestroyed = -1;
inline constexpr size_t kLockNameSize = 32;  // "Global\" + name, cut to 31 characters

class LockObject {
  public:
    explicit LockObject(const char* name);
    // Destroying a held lock reports the in-use failure, which ends the process.
    ~LockObject();
    LockObject(const LockObject&) = delete;
    LockObject& operator=(const LockObject&) = delete;

    // 1 when taken; 0 when the calling thread already holds it (nothing changes). Waits without limit.
    int Lock() {
        if (m_LockType != kLockTypeCriticalSection) {
            InvalidType("Lock");
            return 0;
        }
        // Only the holder writes the owner and the count, under the section, so plain (relaxed) accesses
        // suffice: a thread finds its own id there only if it wrote it itself, and the section orders the
        // rest.
        const uint32_t self = platform::CurrentThreadId();
        if (m_LockID.load(std::memory_order_relaxed) == self &&
            m_NumLocked.load(std::memory_order_relaxed) > 0)
            return 0;
        m_CriticalSection->lock();
        m_NumLocked.store(m_NumLocked.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        m_LockID.store(self, std::memory_order_relaxed);
        return 1;
    }
    // 1 when released; 0 when the calling thread is not the owner (nothing changes).
    int Unlock() {
        if (m_LockType != kLockTypeCriticalSection) {
            InvalidType("Unlock");
            return 0;
        }
        if (m_LockID.load(std::memory_order_relaxed) != platform::CurrentThreadId()) return 0;
        m_LockID.store(0, std::memory_order_relaxed);
        m_NumLocked.store(0, std::memory_order_relaxed);
        m_CriticalSection->unlock();
        return 1;
    }
    bool IsLockedByCurrentThread() const;

    const char* GetLockName() const { return m_LockName; }
    int32_t GetLockType() const { return m_LockType; }
    uint32_t GetOwner() const { return m_LockID.load(); }
    int32_t GetNumLocked() const { return m_NumLocked.load(); }

  private:
    // Reports a lock used after its destruction or never made (a fatal failure).
    static void InvalidType(const char* operation);

    int32_t m_LockType;
    std::mutex* m_CriticalSection;
    // Written only by the holder; read by any thread (a thread can only find its own id there if it
    // wrote it itself).
    std::atomic<uint32_t> m_LockID;
    std::atomic<int32_t> m_NumLocked;
    char m_LockName[kLockNameSize];
    int32_t m_InUseWarningGiven;
};

// Abstract lock with Lock and Unlock.
class CSyncObject {
  public:
    virtual ~CSyncObject() = default;
    virtual int Lock() = 0;
    virtual int Unlock() = 0;
};

// A critical section; nests like the critical section itself.
class CSyncCriticalSect : public CSyncObject {
  public:
    ~CSyncCriticalSect() override = default;
    int Lock() override;
    int Unlock() override;

  private:
    std::recursive_mutex m_Section;
};

// Locks the object at construction; unlocks at destruction unless already unlocked.
class CSyncLock {
  public:
    explicit CSyncLock(CSyncObject* object);
    virtual ~CSyncLock();
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;
    virtual int Lock();
    virtual int Unlock();
    bool IsLocked() const { return m_Locked; }

  private:
    CSyncObject* m_Object;
    bool m_Locked;
};
