// The KQ-wide missing half-hour records: the body of the missing-data thread. It reads the KQ-wide
// history files half hour by half hour (or, for a restore, the newest temp snapshot in pairs) and sends
// what it finds as CTRLR_TABLE_UPDATE_HH_IND bodies (class 6 type 5) to the process's synchronized input,
// paced: after each hundred records read while records are pending it sleeps one second. The thread only
// reads files and sends; everything it needs of the model (the request, the configured group ids, the
// service flag) is prepared by the main thread in a MissingHHJob. The memory of a day whose history file
// could not be opened lasts one run. History file days are packed DOS dates (the high 16 bits).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// The 16-byte missing-data request: u16 count (0 empty), u8 flags (2 router, 4 logger, 8 daily; neither 2
// nor 4: restore), u8 0, u16 physical controller id, u16 0, u32 packed date-time (records wanted for the
// half hours after it), u32 table mask (0x4 routes, 0x10 network trunk groups).
struct MissingDataRequest {
    static constexpr size_t kSize = 16;
    static constexpr uint8_t kRouter = 2;
    static constexpr uint8_t kLogger = 4;
    static constexpr uint8_t kDaily = 8;
    static constexpr uint32_t kRouteMask = 0x4;
    static constexpr uint32_t kNetworkTrunkGroupMask = 0x10;

    uint16_t count = 0;
    uint8_t flags = 0;
    uint16_t physicalControllerID = 0;
    uint32_t dateTime = 0;
    uint32_t tableMask = 0;

    // The request of `length` bytes at `bytes`; a request shorter than 16 bytes reads as empty (count 0).
    static MissingDataRequest Parse(const uint8_t* bytes, size_t length);
    std::array<uint8_t, kSize> Bytes() const;
    bool IsRestore() const { return (flags & (kRouter | kLogger)) == 0; }
    // "Router and Logger", "Router", "Logger" or "Restore".
    const char* Source() const;
};

// History table kinds and their records.
inline constexpr int32_t kHistKindRoute = 3;               // 118 bytes, table 7
inline constexpr int32_t kHistKindNetworkTrunkGroup = 6;   // 40 bytes, table 14
inline constexpr int32_t kHistKindPhysicalController = 9;  // 16 bytes, table 18
inline constexpr uint32_t kEventUnknownHistKind = 0xA1088022;
inline constexpr uint32_t kRestoreSnapshotTag = 0xFFB0BF7D;
inline constexpr int32_t kMissingDataSelfType = 5;     // class 6: records for the synchronized input
inline constexpr int32_t kMissingDataThreadEnd = 9;    // class 6: the thread ended
inline constexpr int32_t kCtrlrTableUpdateDaily = 36;  // PD: daily data to the central controller
inline constexpr uint8_t kDailyDataFlags = 3;
inline constexpr int32_t kRecordsPerPause = 100;
inline constexpr int32_t kPauseMs = 1000;

// The KQ-wide history and temp files as the thread reads them (one reader per run).
class KQHistoryReader {
  public:
    virtual ~KQHistoryReader() = default;
    // Opens the history file of a kind for a day (packed DOS date-time of any time of the day); false when
    // it cannot be opened.
    virtual bool OpenDay(int32_t kind, uint32_t day) = 0;
    // Opens the kind's temp file under a snapshot tag.
    virtual bool OpenSnapshot(int32_t kind, uint32_t tag) = 0;
    // The next record and its date-time; false at the end.
    virtual bool ReadNext(std::vector<uint8_t>& record, uint32_t* dateTime) = 0;
    virtual void Close() = 0;
};

// Time and pacing of the thread.
class MissingHHClock {
  public:
    virtual ~MissingHHClock() = default;
    // The current local time as a packed DOS date-time.
    virtual uint32_t NowDosDateTime() = 0;
    virtual void SleepMs(int32_t ms) = 0;
};

// Where the thread's messages go: class 6 messages to the process's synchronized input.
class MissingHHSink {
  public:
    virtual ~MissingHHSink() = default;
    virtual void SendToSelf(int32_t type, const uint8_t* body, uint32_t length) = 0;
    // A PD message straight to the central controller (the daily data of a router request).
    virtual void SendToCentral(int32_t /*type*/, const uint8_t* /*body*/, uint32_t /*length*/) {}
};

// One daily record taken by the main thread for a router request that asks for daily data: its table (14
// network trunk groups, 7 routes), the daily current time it belongs to and the record.
struct MissingHHDailyRecord {
    int32_t table = 0;
    uint32_t dateTime = 0;
    std::vector<uint8_t> record;
};

// What the main thread prepares for one run.
struct MissingHHJob {
    MissingDataRequest request;
    uint32_t runNumber = 0;  // the run's number, carried back in the thread-end message
    int32_t physicalControllerID = 0;
    bool sideA = true;
    std::set<int32_t> networkTrunkGroupIDs;            // configured groups: records of others are skipped
    std::set<int32_t> routeIDs;                        // configured routes
    const std::atomic<bool>* serviceActive = nullptr;  // the controller data service (null: active)
    bool traceMissingData = false;                     // TraceMissingData when the request was accepted
    bool restoreTempFiles = false;  // a restore after a fresh start: the newest temp snapshots first
    // Daily records of the shared groups, then of the shared routes (a router request with flag 8).
    std::vector<MissingHHDailyRecord> dailyRecords;
};

struct MissingHHResult {
    int32_t messages = 0;  // type 5 messages sent
    int32_t records = 0;   // records sent
};

// The thread body: serves the job, then sends the thread-end message (16 bytes: 0xFFFF, 1 for side A,
// 1 for a restore, the job's run number).
MissingHHResult RunMissingHHRecords(const MissingHHJob& job, KQHistoryReader& reader, MissingHHClock& clock,
                                    MissingHHSink& sink);
