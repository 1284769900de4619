/*
 * Out-of-line parts of two kinds of lock. LockObject sets its usable type last, once the mutex
 * exists, so the inline Lock and Unlock need to test only the type before they touch the mutex.
 * CSyncLock records in m_Locked whether it holds its object, so a repeated Lock or Unlock returns
 * 0 without reaching that object.
 */
#include "foundation/sync/lock_object.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/lnq/lnq_trace.h"
#include "platform/host.h"

LockObject::LockObject(const char* name)
    : m_LockType(kLockTypeDestroyed),
      m_CriticalSection(nullptr),
      m_LockID(0),
      m_NumLocked(0),
      m_InUseWarningGiven(0) {
    std::memset(m_LockName, 0, sizeof(m_LockName));
    // The prefix takes 7 of the 32 bytes and the terminator one, which leaves 24 characters of the
    // name. A null or empty name keeps the zeroed buffer, without the prefix.
    if (name != nullptr && name[0] != '\0') snprintf(m_LockName, sizeof(m_LockName), "Global\\%s", name);
    m_CriticalSection = new (std::nothrow) std::mutex;
    if (m_CriticalSection == nullptr) {
        LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                       static_cast<int>(sizeof(std::mutex)), "LOCK", __LINE__);
        return;
    }
    m_LockType = kLockTypeCriticalSection;
}

LockObject::~LockObject() {
    if ((m_LockID.load() != 0 || m_NumLocked.load() > 0)) {
        if (!m_InUseWarningGiven) {
            m_InUseWarningGiven = 1;
            LNQFailMessage(
                "~LockObject (0x%X): Attempting to delete Lock while still in use!! (m_LockName=%s, "
                "m_LockID=%d, "
                "m_NumLocked=%d, m_LockType=%d)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), m_LockName,
                static_cast<int>(m_LockID.load()), static_cast<int>(m_NumLocked.load()),
                static_cast<int>(m_LockType));
        }
        // A held lock is never torn down under its holder: its section is left allocated.
        return;
    }
    delete m_CriticalSection;
    m_CriticalSection = nullptr;
    m_LockType = kLockTypeDestroyed;
}

void LockObject::InvalidType(const char* operation) {
    LNQFailMessage("LockObject::%s: Invalid lock type.", operation);
}

bool LockObject::IsLockedByCurrentThread() const {
    return m_LockID.load() == platform::CurrentThreadId() && m_NumLocked.load() > 0;
}

int CSyncCriticalSect::Lock() {
    m_Section.lock();
    return 1;
}

int CSyncCriticalSect::Unlock() {
    m_Section.unlock();
    return 1;
}

// A virtual call made during construction runs CSyncLock's own Lock, even when a derived object is
// being built.
CSyncLock::CSyncLock(CSyncObject* object) : m_Object(object), m_Locked(false) {
    Lock();
}

CSyncLock::~CSyncLock() {
    if (m_Locked) Unlock();
}

int CSyncLock::Lock() {
    if (m_Locked || m_Object == nullptr) return 0;
    // When the object's Lock returns 0 the guard stays unlocked, and its destructor then releases
    // nothing.
    m_Locked = m_Object->Lock() != 0;
    return m_Locked ? 1 : 0;
}

int CSyncLock::Unlock() {
    if (!m_Locked) return 0;
    // Cleared before the call, so the destructor does not unlock a second time whatever the object
    // returns.
    m_Locked = false;
    return m_Object->Unlock();
}
