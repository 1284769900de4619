/*
 * Shares one byte quota between the processes of a machine through a table in named shared memory,
 * whose records are linked by index into a free list and a used list. Constructing a manager reads
 * the registry settings, opens or creates the table and claims a record with its initial quota.
 * Expand and Shrink then move bytes between the table's unassigned count and that record, under a
 * named mutex and after checking the links that other processes also write. Each registered
 * process holds a liveness mutex, by which others notice that it ended and take its quota back.
 * The destructor or an exit handler returns the record.
 */
#include "transport/common/buffer_quota.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "platform/host.h"

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

namespace {

// Zero means that the system is asked for its memory size. The value is read only when the table
// is created, so it has to be set before the first manager creates one.
std::atomic<uint64_t> g_physicalMemoryForTest{0};

constexpr const char* kVendorKey = "SOFTWARE\\Velmora Systems, Inc.\\";

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes only when the manager's trace bit is set. Messages sent directly through LNQTraceMessage
// in this code do not pass this check.
void Trace(const char* format, ...) {
    if ((LNQGetTraceMask() & MBufLimitMgr::kTraceBit) == 0) return;
    va_list args;
    va_start(args, format);
    LNQTraceMessageV(format, args);
    va_end(args);
}

// A value out of range is corrected and traced rather than treated as a failure: a MinTotalLimit
// of 64 with bounds 128 to 1024 gives 128.
uint32_t Clamp(const char* name, uint32_t value, uint32_t lower, uint32_t upper) {
    if (value < lower) {
        Trace(
            "MBufLimitMgr registry value %s (%u) is less than the lower bound (%u). The lower bound is used "
            "instead.",
            name, value, lower);
        return lower;
    }
    if (value > upper) {
        Trace(
            "MBufLimitMgr registry value %s (%u) is larger than the upper bound (%u). The upper bound is "
            "used instead.",
            name, value, upper);
        return upper;
    }
    return value;
}

int LastError() {
    return static_cast<int>(platform::ThreadLastError());
}

// The base with its last '\' component replaced by "CurrentVersion".
std::string CurrentVersionOf(const std::string& base) {
    // A base of A\B gives A\CurrentVersion; a base without a backslash gives just CurrentVersion.
    size_t cut = base.rfind('\\');
    return (cut == std::string::npos ? std::string() : base.substr(0, cut + 1)) + "CurrentVersion";
}

// The step must not be 0. The sum is formed in 64 bits so that it cannot wrap: 131073 with a step
// of 131072 gives 262144. A result beyond 32 bits becomes the largest multiple of the step that
// fits, so callers still get whole steps.
uint32_t RoundUp(uint32_t bytes, uint32_t step) {
    uint64_t rounded = (static_cast<uint64_t>(bytes) + step - 1) / step * step;
    return rounded > 0xFFFFFFFFu ? 0xFFFFFFFFu / step * step : static_cast<uint32_t>(rounded);
}

}  // namespace

// Holds the table mutex for its scope; an abandoned mutex counts as taken.
// How many table locks this thread holds: a failure under the lock ends the process through the exit
// path, whose handler must not wait for the lock again.
namespace {
// Counted per thread, so an exit on a thread that does not hold the lock still waits for it as
// usual.
thread_local int t_tableLocks = 0;
}  // namespace

class MBufLimitMgr::TableLock {
  public:
    explicit TableLock(platform::NamedMutex* mutex) : mutex_(mutex) {
        platform::NamedMutexResult result = mutex_->Lock(0xFFFFFFFFu);
        if (result == platform::NamedMutexResult::kFailed)
            LNQFailMessage("MBufLimitMgr WaitForSingleObject(...) failed [%d]", LastError());
        ++t_tableLocks;
    }
    ~TableLock() {
        --t_tableLocks;
        if (!mutex_->Unlock()) LNQFailMessage("MBufLimitMgr ReleaseMutex(...) failed [%d]", LastError());
    }

  private:
    platform::NamedMutex* mutex_;
};

void MBufLimitMgr::SetPhysicalMemoryForTest(uint64_t bytes) {
    g_physicalMemoryForTest.store(bytes);
}

// Dividing before multiplying keeps the product far from overflow at the cost of a few bytes. For
// 16 GB, 10 percent and a minimum of 128 MB the share is 171798691 x 10 = 1717986910 bytes, which
// exceeds the minimum of 134217728 and is used. Results over 32 bits are capped, as the table
// stores 32-bit counts.
uint32_t MBufLimitMgr::TotalQuota(uint64_t physicalBytes, uint32_t percentOfRam, uint32_t minimumMb) {
    uint64_t minimum = static_cast<uint64_t>(minimumMb) << 20;
    uint64_t share = physicalBytes / 100 * percentOfRam;
    uint64_t total = share > minimum ? share : minimum;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

namespace {

// The live managers of this process: the exit path deregisters them, as the process ends without
// destructors.
std::mutex g_liveLock;
std::set<MBufLimitMgr*> g_live;

// Works on a copy so that g_liveLock is free again before Release takes the table mutex. The
// constructor takes the two in the order table mutex, then g_liveLock; holding them the other way
// round here could deadlock.
void DeregisterLiveManagers(void*) {
    std::set<MBufLimitMgr*> live;
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        live = g_live;
    }
    for (MBufLimitMgr* manager : live) manager->Release();
}

}  // namespace

// The settings are read before the table is locked, so a slow or failing registry read does not
// hold up other processes. Opening and registering share one lock scope, so nobody else sees a
// table that is only partly built. Null names count as empty strings.
MBufLimitMgr::MBufLimitMgr(const char* registryBase, const char* clientName, RegHandle root) {
    m_ClientName = clientName != nullptr ? clientName : "";
    ReadSettings(registryBase != nullptr ? registryBase : "", m_ClientName.c_str(), root);
    TableLock hold(&m_TableMutex);
    OpenTable();
    Register(m_ClientName.c_str());
    std::lock_guard<std::mutex> guard(g_liveLock);
    // The first live manager installs the exit handler and the last one to go removes it, so it is
    // installed once however many managers exist.
    if (g_live.empty()) LNQAddExitHandler(&DeregisterLiveManagers, nullptr, 0, 0);
    g_live.insert(this);
}

MBufLimitMgr::~MBufLimitMgr() {
    {
        // Leaves the live set before releasing, so an exit handler that starts later does not pick
        // up a manager under destruction. The inner scope ends before Release takes the table
        // mutex, which keeps the lock order of the constructor.
        std::lock_guard<std::mutex> guard(g_liveLock);
        g_live.erase(this);
        if (g_live.empty()) LNQRemoveExitHandler(&DeregisterLiveManagers);
    }
    Release();
}

void MBufLimitMgr::Release() {
    if (t_tableLocks > 0) {
        // Ending from under the table lock: the record stays (its liveness mutex goes with the process)
        // and so does the table, which other processes may use.
        m_Table.Disown();
        return;
    }
    // Index 0 means not registered. Release sets it at the end, so a destructor that runs after
    // the exit handler finds nothing left to do.
    if (m_Index == 0) return;
    TableLock hold(&m_TableMutex);
    const char* reason = nullptr;
    // A damaged table is left untouched here and does not end the process; writing through its
    // links could spoil other processes' records.
    if (!TableValid(&reason)) {
        LNQTraceMessage("MBufLimitMgr table refused: %s", reason);
        m_Table.Disown();
    } else if (InUsedList(m_Index)) {
        // Done only while the record is still in the used list. Returning a record that is already
        // free would break the links and credit its bytes to the unassigned count twice.
        Deregister(m_Index);
        // The last record out removes the table's name, so nothing is left behind on the machine; while
        // other processes use it, it outlives this one.
        if (LoadU16(m_Table.Data() + mbuf_table::kFirstUsed) == 0) {
            m_Table.Unlink();
        } else {
            m_Table.Disown();
        }
    }
    m_Index = 0;
}

// Reads machine-wide values directly under the settings key and per-process values from a subkey
// for each setting. A missing value ends the process, except for the client handle. The limits are
// clamped on the way in, so the later arithmetic can rely on their ranges, such as an increment
// that is not 0.
void MBufLimitMgr::ReadSettings(const char* registryBase, const char* clientName, RegHandle root) {
    std::string key = kSettingsKey;
    RegistryKey settings;
    if (!settings.Open(key.c_str(), platform::kKeyRead, root))
        LNQFailMessage("MBufLimitMgr RegOpenKeyEx failed (%d) on key: %s",
                       static_cast<int>(settings.GetLastResult()), key.c_str());
    struct Plain {
        const char* name;
        uint32_t lower, upper;
        uint32_t* out;
    } plain[] = {
        {"TotalLimitInPctOfRAM", 1, 200, &m_Settings.totalLimitInPctOfRam},
        {"MinTotalLimit", 128, 1024, &m_Settings.minTotalLimitMb},
        {"MBufLimitTblRecs", 32, 1024, &m_Settings.tableRecords},
        {"ShrinkThresInUsagePct", 10, 100, &m_Settings.shrinkThresholdPct},
    };
    for (const Plain& value : plain) {
        uint32_t read = 0;
        if (!RegReadDWORD(settings.GetHandle(), value.name, &read))
            LNQFailMessage("MBufLimitMgr RegGetDWORD failed (%d) on value: %s\\%s", LastError(), key.c_str(),
                           value.name);
        *value.out = Clamp(value.name, read, value.lower, value.upper);
    }
    struct PerProcess {
        const char* name;
        uint32_t lower, upper;
        uint32_t* out;
    } perProcess[] = {
        {"Increment", 0x20000, 0x1000000, &m_Settings.increment},
        {"Initial", 0x20000, 0x1000000, &m_Settings.initial},
        {"MaxInPctOfTotalLimit", 0, 70, &m_Settings.maxPctOfTotal},
    };
    for (const PerProcess& value : perProcess) {
        std::string sub = std::string(value.name) + "\\Process";
        RegistryKey subKey;
        if (!subKey.Open(sub.c_str(), platform::kKeyRead, settings))
            LNQFailMessage("MBufLimitMgr RegOpenKeyEx failed (%d) on key: %s\\%s",
                           static_cast<int>(subKey.GetLastResult()), key.c_str(), sub.c_str());
        uint32_t read = 0;
        // A value named after the client takes precedence; Other is the default for clients
        // without one of their own.
        if (!RegReadDWORD(subKey.GetHandle(), clientName, &read) &&
            !RegReadDWORD(subKey.GetHandle(), "Other", &read))
            LNQFailMessage("MBufLimitMgr RegGetDWORD failed (%d) on value: %s\\%s\\%s", LastError(),
                           key.c_str(), sub.c_str(), "Other");
        *value.out = Clamp(value.name, read, value.lower, value.upper);
    }

    std::string base = registryBase;
    // The instance number belongs to the level above the base, while the system ID lies below the
    // base itself. For a base of A\B the paths continue with A\CurrentVersion and
    // A\B\VKT\CurrentVersion.
    std::string instancePath = kVendorKey + CurrentVersionOf(base);
    RegistryKey instance;
    uint32_t number = 0;
    if (!instance.Open(instancePath.c_str(), platform::kKeyRead, root) ||
        !RegReadDWORD(instance.GetHandle(), "InstanceNumber", &number))
        LNQFailMessage("MBufLimitMgr RegGetDWORD failed (%d) on value: %s", LastError(), "InstanceNumber");
    m_Settings.instanceNumber = number;
    std::string systemPath = kVendorKey + base + "\\VKT\\CurrentVersion";
    RegistryKey system;
    if (!system.Open(systemPath.c_str(), platform::kKeyRead, root) ||
        !RegReadDWORD(system.GetHandle(), "SystemID", &number))
        LNQFailMessage("MBufLimitMgr RegGetDWORD failed (%d) on value: %s", LastError(), "SystemID");
    m_Settings.systemId = number;
    std::string clientPath = kVendorKey + base + "\\XRB\\CurrentVersion\\Clients\\" + clientName;
    RegistryKey client;
    // The fallback when the client has no key or no Handle value; this is the one setting whose
    // absence is not a failure.
    m_Settings.clientHandle = 255;
    if (client.Open(clientPath.c_str(), platform::kKeyRead, root) &&
        RegReadDWORD(client.GetHandle(), "Handle", &number))
        m_Settings.clientHandle = number;
}

// The caller holds the table mutex, so two processes cannot both find the table missing and create
// it. An existing table keeps the record count and total it was created with; this process's own
// settings for them matter only when it is the creator.
void MBufLimitMgr::OpenTable() {
    uint32_t records = m_Settings.tableRecords;
    platform::SharedMemoryResult result = m_Table.Open(mbuf_table::kTableName, mbuf_table::kHeaderBytes);
    if (result == platform::SharedMemoryResult::kOk) {
        LNQTraceMessage("MBufLimitMgr OpenMutex %s", mbuf_table::kMutexName);
        const char* reason = nullptr;
        // Without a usable table no quota can be registered, so a refusal is final here, whereas
        // the later calls just trace it.
        if (!TableValid(&reason)) LNQFailMessage("MBufLimitMgr table refused: %s", reason);
        return;
    }
    // Only a table that does not exist is created. Any other open error ends the process instead
    // of replacing a table that others may be using.
    if (result != platform::SharedMemoryResult::kNotFound ||
        m_Table.Create(mbuf_table::kTableName, mbuf_table::TableBytes(records)) !=
            platform::SharedMemoryResult::kOk)
        LNQFailMessage("MBufLimitMgr CreateFileMapping(...) failed [%d]", m_Table.LastErrno());
    uint8_t* table = m_Table.Data();
    uint64_t physical = g_physicalMemoryForTest.load();
    if (physical == 0) {
        long pages = ::sysconf(_SC_PHYS_PAGES);
        long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            LNQFailMessage("MBufLimitMgr GlobalMemoryStatusEx(...) failed [%d]", static_cast<int>(errno));
        physical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }
    uint32_t total = TotalQuota(physical, m_Settings.totalLimitInPctOfRam, m_Settings.minTotalLimitMb);
    StoreU32(table + mbuf_table::kTotal, total);
    // Nothing is handed out yet, so the unassigned count starts equal to the total.
    StoreU32(table + mbuf_table::kUnassigned, total);
    StoreU32(table + mbuf_table::kRecordCount, records);
    StoreU16(table + mbuf_table::kFirstFree, 1);
    StoreU16(table + mbuf_table::kFirstUsed, 0);
    // Chains all records into the free list. Indexes start at 1 because a link of 0 marks the end
    // of a list: with 32 records, record 1 has previous 0 and next 2, and record 32 has previous
    // 31 and next 0.
    for (uint32_t i = 1; i <= records; ++i) {
        uint8_t* record = Record(i);
        StoreU16(record + mbuf_table::kIndex, static_cast<uint16_t>(i));
        StoreU16(record + mbuf_table::kPrevious, static_cast<uint16_t>(i - 1));
        StoreU16(record + mbuf_table::kNext, static_cast<uint16_t>(i == records ? 0 : i + 1));
    }
    LNQTraceMessage("MBufLimitMgr CreateMutex %s", mbuf_table::kMutexName);
}

// The index starts at 1 and is not checked here, so it has to come from a checked link or from a
// loop within the record count.
uint8_t* MBufLimitMgr::Record(uint32_t index) {
    return m_Table.Data() + mbuf_table::RecordOffset(index);
}

// Every link of both lists within 1..N, each list walked in at most N steps, every record in exactly one.
bool MBufLimitMgr::TableValid(const char** reason) {
    const uint8_t* table = m_Table.Data();
    uint32_t records = LoadU32(table + mbuf_table::kRecordCount);
    // Checked before any record is read: the count comes from shared memory, and the walks below
    // index by it. 1024 is also the upper bound of the setting that sizes a new table.
    if (records == 0 || records > 1024 || mbuf_table::TableBytes(records) > m_Table.Size()) {
        *reason = "record count does not fit the table";
        return false;
    }
    // One array serves both lists, so a record met twice is caught whether it closes a loop or
    // appears in both lists. This also bounds the walk, as each step marks a new record.
    std::vector<uint8_t> seen(records + 1, 0);
    for (size_t head : {mbuf_table::kFirstFree, mbuf_table::kFirstUsed}) {
        uint32_t previous = 0;
        for (uint32_t i = LoadU16(table + head); i != 0;) {
            if (i > records || seen[i] != 0) {
                *reason = "record link outside the table or in a loop";
                return false;
            }
            seen[i] = 1;
            const uint8_t* record = table + mbuf_table::RecordOffset(i);
            // The stored back link has to name the record the walk came from. In a list 3, 1
            // record 3 holds previous 0 and record 1 holds previous 3; Deregister relies on this
            // when it unlinks from the middle.
            if (LoadU16(record + mbuf_table::kIndex) != i ||
                LoadU16(record + mbuf_table::kPrevious) != previous) {
                *reason = "record links disagree";
                return false;
            }
            previous = i;
            i = LoadU16(record + mbuf_table::kNext);
        }
    }
    // A record that neither walk reached would be lost for good, so it also makes the table
    // invalid.
    for (uint32_t i = 1; i <= records; ++i) {
        if (seen[i] == 0) {
            *reason = "record in no list";
            return false;
        }
    }
    return true;
}

bool MBufLimitMgr::InUsedList(uint32_t index) {
    uint32_t records = LoadU32(m_Table.Data() + mbuf_table::kRecordCount);
    uint32_t steps = 0;
    // The step count ends the walk even if the links formed a loop.
    for (uint32_t i = LoadU16(m_Table.Data() + mbuf_table::kFirstUsed); i != 0 && steps++ < records;
         i = LoadU16(Record(i) + mbuf_table::kNext)) {
        if (i == index) return true;
    }
    return false;
}

// The name is built from the table record, so every process derives the same mutex name for it.
// The index keeps two processes of the same client apart, for example Global\abc@3 and
// Global\abc@4. Copying one byte less than the zeroed buffer holds guarantees a terminator
// whatever the record contains.
std::string MBufLimitMgr::LivenessName(uint32_t index) {
    char name[mbuf_table::kNameBytes + 1] = {};
    std::memcpy(name, Record(index) + mbuf_table::kName, mbuf_table::kNameBytes - 1);
    return "Global\\" + std::string(name) + "@" + std::to_string(index);
}

// The caller holds the table mutex and passes an index from the used list. The record is unlinked
// there, pushed to the front of the free list, and its current quota goes back to the unassigned
// count.
void MBufLimitMgr::Deregister(uint32_t index) {
    uint8_t* table = m_Table.Data();
    uint8_t* record = Record(index);
    uint16_t previous = LoadU16(record + mbuf_table::kPrevious);
    uint16_t next = LoadU16(record + mbuf_table::kNext);
    // Without a previous record this one was the head, so the table's head link has to move on
    // instead.
    if (previous != 0)
        StoreU16(Record(previous) + mbuf_table::kNext, next);
    else
        StoreU16(table + mbuf_table::kFirstUsed, next);
    if (next != 0) StoreU16(Record(next) + mbuf_table::kPrevious, previous);
    uint16_t firstFree = LoadU16(table + mbuf_table::kFirstFree);
    StoreU16(record + mbuf_table::kPrevious, 0);
    StoreU16(record + mbuf_table::kNext, firstFree);
    if (firstFree != 0) StoreU16(Record(firstFree) + mbuf_table::kPrevious, static_cast<uint16_t>(index));
    StoreU16(table + mbuf_table::kFirstFree, static_cast<uint16_t>(index));
    // Added in 64 bits and capped, so the unassigned count cannot wrap round to a small number.
    uint64_t unassigned = static_cast<uint64_t>(LoadU32(table + mbuf_table::kUnassigned)) +
                          LoadU32(record + mbuf_table::kCurrent);
    StoreU32(table + mbuf_table::kUnassigned,
             unassigned > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(unassigned));
    std::string name = LivenessName(index);
    // Only this process's own record has a mutex held here; for a dead process ReclaimDead has
    // already dealt with it. The mutex is unlocked and its file removed before the object goes, as
    // the path is taken from the object.
    if (index == m_Index && m_Liveness != nullptr) {
        m_Liveness->Unlock();
        ::unlink(m_Liveness->Path().c_str());
        m_Liveness.reset();
    }
    Trace("MBufLimitMgr successfully deregistered process %s", name.c_str() + 7);
}

// Returns the number of records taken back. The record at keep is passed over; 0 exempts none,
// because indexes start at 1. The table mutex has to be held.
uint32_t MBufLimitMgr::ReclaimDead(uint32_t keep) {
    uint32_t reclaimed = 0;
    uint32_t records = LoadU32(m_Table.Data() + mbuf_table::kRecordCount);
    uint32_t steps = 0;
    for (uint32_t i = LoadU16(m_Table.Data() + mbuf_table::kFirstUsed); i != 0 && steps++ < records;) {
        // Read before Deregister, which overwrites the link with the head of the free list;
        // following it afterwards would lead the walk into free records.
        uint32_t next = LoadU16(Record(i) + mbuf_table::kNext);
        if (i != keep) {
            platform::NamedMutex probe(LivenessName(i));
            // A record without its mutex file belongs to a process that ended. Otherwise the mutex
            // is tried without waiting: getting it, even as abandoned, proves that no live process
            // holds it. A timeout or an error leaves the record alone.
            bool ended = ::access(probe.Path().c_str(), F_OK) != 0;
            if (!ended) {
                platform::NamedMutexResult result = probe.Lock(0);
                ended = result == platform::NamedMutexResult::kAcquired ||
                        result == platform::NamedMutexResult::kAbandoned;
                if (ended) {
                    probe.Unlock();
                    ::unlink(probe.Path().c_str());
                }
            }
            if (ended) {
                Deregister(i);
                ++reclaimed;
            }
        }
        i = next;
    }
    return reclaimed;
}

void MBufLimitMgr::Register(const char* clientName) {
    uint8_t* table = m_Table.Data();
    uint32_t initial = m_Settings.initial;
    // Registration needs both enough unassigned bytes and a free record. Dead processes can be
    // holding back either, so they are looked for only when one is short, and both conditions are
    // then tested again separately.
    auto roomy = [&] {
        return LoadU32(table + mbuf_table::kUnassigned) >= initial &&
               LoadU16(table + mbuf_table::kFirstFree) != 0;
    };
    if (!roomy()) ReclaimDead(0);
    if (LoadU32(table + mbuf_table::kUnassigned) < initial)
        LNQFailMessage(
            "MBufLimitMgr can NOT commit the initial quota request (Total:%d, Remain:%d, Request:%d)",
            static_cast<int>(LoadU32(table + mbuf_table::kTotal)),
            static_cast<int>(LoadU32(table + mbuf_table::kUnassigned)), static_cast<int>(initial));
    if (LoadU16(table + mbuf_table::kFirstFree) == 0)
        LNQFailMessage("MBufLimitMgr buffering memory limit table full (%d records)",
                       static_cast<int>(LoadU32(table + mbuf_table::kRecordCount)));

    uint32_t index = LoadU16(table + mbuf_table::kFirstFree);
    uint8_t* record = Record(index);
    uint16_t nextFree = LoadU16(record + mbuf_table::kNext);
    StoreU16(table + mbuf_table::kFirstFree, nextFree);
    // The new head of the free list must have previous 0, or TableValid would refuse the table on
    // the next call.
    if (nextFree != 0) StoreU16(Record(nextFree) + mbuf_table::kPrevious, 0);
    uint16_t firstUsed = LoadU16(table + mbuf_table::kFirstUsed);
    StoreU16(record + mbuf_table::kPrevious, 0);
    StoreU16(record + mbuf_table::kNext, firstUsed);
    if (firstUsed != 0) StoreU16(Record(firstUsed) + mbuf_table::kPrevious, static_cast<uint16_t>(index));
    StoreU16(table + mbuf_table::kFirstUsed, static_cast<uint16_t>(index));

    uint32_t total = LoadU32(table + mbuf_table::kTotal);
    // The process's share of the total, with the initial quota as its lower bound. With
    // MaxInPctOfTotalLimit at 0 the maximum equals the initial quota, so Expand grants nothing
    // until RaiseMaximum is called.
    uint32_t share = total / 100 * m_Settings.maxPctOfTotal;
    // The record has one byte for each of the three identifiers, so only the low 8 bits are
    // stored.
    record[mbuf_table::kInstance] = static_cast<uint8_t>(m_Settings.instanceNumber);
    record[mbuf_table::kSystemId] = static_cast<uint8_t>(m_Settings.systemId);
    record[mbuf_table::kClientHandle] = static_cast<uint8_t>(m_Settings.clientHandle);
    // Clearing the field and copying at most one byte less than its size leaves the name
    // terminated; a longer client name is cut.
    std::memset(record + mbuf_table::kName, 0, mbuf_table::kNameBytes);
    std::strncpy(reinterpret_cast<char*>(record + mbuf_table::kName), clientName, mbuf_table::kNameBytes - 1);
    StoreU32(record + mbuf_table::kMaximum, share > initial ? share : initial);
    StoreU32(record + mbuf_table::kInitial, initial);
    StoreU32(record + mbuf_table::kCurrent, initial);
    StoreU32(record + mbuf_table::kIncrement, m_Settings.increment);
    StoreU32(record + mbuf_table::kExpansions, 0);
    StoreU32(record + mbuf_table::kShrinks, 0);
    // Cannot go below 0, as the unassigned count was checked against the initial quota above and
    // the table mutex has been held since.
    StoreU32(table + mbuf_table::kUnassigned, LoadU32(table + mbuf_table::kUnassigned) - initial);
    m_Index = index;

    // Has to follow the write of the name, which LivenessName reads from the record. The mutex is
    // taken while the caller still holds the table mutex, so ReclaimDead in another process cannot
    // meet this record before its owner shows as alive.
    std::string name = LivenessName(index);
    m_Liveness = std::make_unique<platform::NamedMutex>(name);
    platform::NamedMutexResult result = m_Liveness->Lock(0);
    // A timeout means that a live process already holds this name and index. An abandoned mutex is
    // accepted, since its former owner has ended.
    if (result == platform::NamedMutexResult::kTimedOut)
        LNQFailMessage("MBufLimitMgr Register(...) failed. A process with the same ID (%s) already exists.",
                       name.c_str() + 7);
    if (result == platform::NamedMutexResult::kFailed)
        LNQFailMessage("MBufLimitMgr CreateMutex(...) failed [%d]", LastError());
    Trace("MBufLimitMgr successfully registered process %s", name.c_str() + 7);
}

// Grants the whole rounded amount or nothing. With an increment of 131072 a request for 25 bytes
// adds 131072, provided the record stays within its maximum and the table has that much
// unassigned.
uint32_t MBufLimitMgr::Expand(uint32_t bytes) {
    if (m_Index == 0 || bytes == 0) return 0;
    TableLock hold(&m_TableMutex);
    const char* reason = nullptr;
    if (!TableValid(&reason)) {
        LNQTraceMessage("MBufLimitMgr table refused: %s", reason);
        return 0;
    }
    uint8_t* table = m_Table.Data();
    uint8_t* record = Record(m_Index);
    uint32_t increment = LoadU32(record + mbuf_table::kIncrement);
    if (increment == 0) return 0;
    uint32_t n = RoundUp(bytes, increment);
    uint32_t current = LoadU32(record + mbuf_table::kCurrent);
    // The process's own maximum is tested first, as reclaiming from dead processes could not help
    // there. The 64-bit sum keeps a large request from wrapping past the test.
    if (static_cast<uint64_t>(current) + n > LoadU32(record + mbuf_table::kMaximum)) return 0;
    // Ended processes are looked for only when bytes are short, and the count is read again
    // afterwards because Deregister may have raised it.
    if (LoadU32(table + mbuf_table::kUnassigned) < n) ReclaimDead(m_Index);
    if (LoadU32(table + mbuf_table::kUnassigned) < n) return 0;
    StoreU32(table + mbuf_table::kUnassigned, LoadU32(table + mbuf_table::kUnassigned) - n);
    StoreU32(record + mbuf_table::kCurrent, current + n);
    StoreU32(record + mbuf_table::kExpansions, LoadU32(record + mbuf_table::kExpansions) + 1);
    Trace("MBufLimitMgr buffering memory limit expanded from %u to %u(bytes)", current, current + n);
    return n;
}

// Rounds down to whole increments and stops at the initial quota. With an increment and initial
// quota of 131072 and a current quota of 393216, an offer of 300000 bytes gives back 262144.
uint32_t MBufLimitMgr::Shrink(uint32_t bytes) {
    if (m_Index == 0) return 0;
    TableLock hold(&m_TableMutex);
    const char* reason = nullptr;
    if (!TableValid(&reason)) {
        LNQTraceMessage("MBufLimitMgr table refused: %s", reason);
        return 0;
    }
    uint8_t* table = m_Table.Data();
    uint8_t* record = Record(m_Index);
    uint32_t increment = LoadU32(record + mbuf_table::kIncrement);
    if (increment == 0) return 0;
    uint32_t n = bytes / increment * increment;
    uint32_t current = LoadU32(record + mbuf_table::kCurrent);
    uint32_t initial = LoadU32(record + mbuf_table::kInitial);
    // Remains a multiple of the increment, since the quota above the initial amount was added in
    // whole increments; the cap below therefore does not break the rounding.
    uint32_t room = current > initial ? current - initial : 0;
    if (n > room) n = room;
    // Returning early keeps the shrink count to real changes; an offer smaller than one increment
    // ends here.
    if (n == 0) return 0;
    uint64_t unassigned = static_cast<uint64_t>(LoadU32(table + mbuf_table::kUnassigned)) + n;
    StoreU32(table + mbuf_table::kUnassigned,
             unassigned > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(unassigned));
    StoreU32(record + mbuf_table::kCurrent, current - n);
    StoreU32(record + mbuf_table::kShrinks, LoadU32(record + mbuf_table::kShrinks) + 1);
    Trace("MBufLimitMgr buffering memory limit shrunk from %u to %u(bytes)", current, current - n);
    return n;
}

// Moves only the upper bound of this process and reserves nothing: a later Expand still has to
// find unassigned bytes. With an increment of 131072, a call with 1048576 raises it by 1048576,
// and a call with 1000 by 131072.
void MBufLimitMgr::RaiseMaximum(uint32_t bytes) {
    if (m_Index == 0) return;
    TableLock hold(&m_TableMutex);
    const char* reason = nullptr;
    if (!TableValid(&reason)) {
        LNQTraceMessage("MBufLimitMgr table refused: %s", reason);
        return;
    }
    uint8_t* record = Record(m_Index);
    uint32_t increment = LoadU32(record + mbuf_table::kIncrement);
    // Formed in 64 bits and capped, so repeated raises stop at the 32-bit top instead of wrapping
    // to a low maximum.
    uint64_t raised = static_cast<uint64_t>(LoadU32(record + mbuf_table::kMaximum)) +
                      (increment > bytes ? increment : bytes);
    StoreU32(record + mbuf_table::kMaximum,
             raised > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(raised));
}
