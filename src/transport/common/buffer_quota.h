// MBufLimitMgr: this process's share of the machine-wide budget of message-buffering memory. The budget is a
// table in shared memory ("Global\MBUF Limit Table", guarded by "Global\MBUF Limit Table Mutex") with a total
// computed from physical memory and one record per registered process (initial, current and maximum share).
// A record belongs to a live process while that process holds its liveness mutex "Global\<name>@<index>";
// records of processes that ended are reclaimed by whoever finds them. Every registry, system or capacity
// failure ends the process (LNQFailMessage), as the pool's owner expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/registry/registry_key.h"
#include "platform/machine/named_mutex.h"
#include "platform/machine/shared_memory.h"
#include "transport/common/buffer_pool.h"

// Table layout (little-endian). Header:
//   0   4   total quota in bytes          8   4   number of records N
//   4   4   bytes given to no record      12  2   first free record (1..N, 0 none)   14  2   first used
//   record
// Record i (1..N) at 16 + 48 x (i - 1):
//   0 1 instance number   1 1 system id   2 1 XRB client handle   3 13 process name (12 characters + NUL)
//   16 4 maximum   20 4 initial   24 4 current   28 4 increment   32 4 expansions   36 4 shrinks
//   40 2 own index   42 2 previous in its list   44 2 next in its list   46 2 unused
namespace mbuf_table {
inline constexpr size_t kTotal = 0;
inline constexpr size_t kUnassigned = 4;
inline constexpr size_t kRecordCount = 8;
inline constexpr size_t kFirstFree = 12;
inline constexpr size_t kFirstUsed = 14;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kRecordBytes = 48;
inline constexpr size_t kInstance = 0;
inline constexpr size_t kSystemId = 1;
inline constexpr size_t kClientHandle = 2;
inline constexpr size_t kName = 3;
inline constexpr size_t kNameBytes = 13;
inline constexpr size_t kMaximum = 16;
inline constexpr size_t kInitial = 20;
inline constexpr size_t kCurrent = 24;
inline constexpr size_t kIncrement = 28;
inline constexpr size_t kExpansions = 32;
inline constexpr size_t kShrinks = 36;
inline constexpr size_t kIndex = 40;
inline constexpr size_t kPrevious = 42;
inline constexpr size_t kNext = 44;
static_assert(kNext + 2 + 2 == kRecordBytes, "a record is 48 bytes");
static_assert(kName + kNameBytes == kMaximum, "the name ends where the maximum starts");
constexpr size_t RecordOffset(uint32_t index) {
    return kHeaderBytes + kRecordBytes * (index - 1);
}
constexpr size_t TableBytes(uint32_t records) {
    return kHeaderBytes + kRecordBytes * records;
}
inline constexpr const char* kTableName = "Global\\MBUF Limit Table";
inline constexpr const char* kMutexName = "Global\\MBUF Limit Table Mutex";
}  // namespace mbuf_table

// Settings of the quota, as read (and clamped) from the registry.
struct MBufLimitSettings {
    uint32_t totalLimitInPctOfRam = 0;  // 1..200
    uint32_t minTotalLimitMb = 0;       // 128..1024
    uint32_t tableRecords = 0;          // 32..1024
    uint32_t shrinkThresholdPct = 0;    // 10..100
    uint32_t increment = 0;             // 0x20000..0x1000000 bytes
    uint32_t initial = 0;               // 0x20000..0x1000000 bytes
    uint32_t maxPctOfTotal = 0;         // at most 70
    uint32_t instanceNumber = 0;
    uint32_t systemId = 0;
    uint32_t clientHandle = 255;
};

class MBufLimitMgr : public BufferQuota {
  public:
    // Registry key of the settings, below SOFTWARE\Velmora Systems, Inc.
    static constexpr const char* kSettingsKey =
        "SOFTWARE\\Velmora Systems, Inc.\\HZX\\SystemSettings\\MBufMemLimit";
    static constexpr uint32_t kTraceBit = 0x80000000;

    // Reads the settings under `root` (the machine's registry unless given), opens or creates the table and
    // registers this process under clientName. Every failure ends the process.
    MBufLimitMgr(const char* registryBase, const char* clientName, RegHandle root = HKEY_LOCAL_MACHINE);
    // Deregisters the own record (the last record out removes the table's name).
    ~MBufLimitMgr() override;
    // As the destructor, once; also run by the exit path for every live manager.
    void Release();
    MBufLimitMgr(const MBufLimitMgr&) = delete;
    MBufLimitMgr& operator=(const MBufLimitMgr&) = delete;

    uint32_t InitialLimit() override { return m_Settings.initial; }
    uint32_t Increment() override { return m_Settings.increment; }
    uint32_t ShrinkThresholdPercent() override { return m_Settings.shrinkThresholdPct; }
    uint32_t Expand(uint32_t bytes) override;
    uint32_t Shrink(uint32_t bytes) override;
    void RaiseMaximum(uint32_t bytes) override;

    const MBufLimitSettings& Settings() const { return m_Settings; }
    uint32_t RecordIndex() const { return m_Index; }

    // The budget of a machine: max(minimum MB x 2^20, physical / 100 x percent), held at 0xFFFFFFFF.
    static uint32_t TotalQuota(uint64_t physicalBytes, uint32_t percentOfRam, uint32_t minimumMb);
    // Test seam: the physical memory the total is computed from (0: the machine's own).
    static void SetPhysicalMemoryForTest(uint64_t bytes);

  private:
    class TableLock;
    void ReadSettings(const char* registryBase, const char* clientName, RegHandle root);
    void OpenTable();
    void Register(const char* clientName);
    // With the table locked: deregisters the used records whose process has ended (not `keep`) → how many.
    uint32_t ReclaimDead(uint32_t keep);
    void Deregister(uint32_t index);
    bool TableValid(const char** reason);  // valid tables only are read further (links checked)
    bool InUsedList(uint32_t index);
    uint8_t* Record(uint32_t index);
    std::string LivenessName(uint32_t index);

    MBufLimitSettings m_Settings;
    std::string m_ClientName;
    platform::SharedMemory m_Table;
    platform::NamedMutex m_TableMutex{mbuf_table::kMutexName};
    std::unique_ptr<platform::NamedMutex> m_Liveness;
    uint32_t m_Index = 0;
};
