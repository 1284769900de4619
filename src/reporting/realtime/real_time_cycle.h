// The peripheral's real-time reporting cycle: every 3 seconds each statistics table of the peripheral
// (skill groups 2, services 4, routes 6, trunk groups 8, network trunk groups 13, the peripheral 10) sends
// the central controller the elements that changed since the last pass (CTRLR_TABLE_UPDATE_IND, PD 24), or,
// after the central controller asked for the table (bit 0 of the table's flag word), every element
// (CTRLR_TABLE_UPDATE_SYNC_IND, PD 25) followed by CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND (PD 26, {u16
// physical controller id, u16 table}); then every object of the table starts its next real-time bucket.
// While the PD service is down the deltas are built all the same and the messages discarded. Every Nth
// pass of a table ("RTTmpFileFrequency", with disk writes enabled) also writes each object's interval data
// to the table's temporary file, alternating between its two backup files.
//
// A statistics kind takes part by registering its table (RealTimeTables::Register) under the timer kind
// that drives it; a timer's pass runs its tables in registration order, then advances their buckets.
// Main input thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "messages/central/wzu/wzu_msg.h"
#include "statistics/peripheral/peripheral_statistics.h"

class Peripheral;

inline constexpr int32_t kRTPDTableUpdate = 24;
inline constexpr int32_t kRTPDTableUpdateSync = 25;
inline constexpr int32_t kRTPDTableUpdateSyncComplete = 26;
inline constexpr uint8_t kRTSubHeaderType = 2;

// One real-time message of one table of one peripheral: the WZU builder over the peripheral's buffer,
// continued into a new message when the next record might not fit.
class RealTimeMessage {
  public:
    RealTimeMessage(Peripheral& peripheral, int32_t tableType, int32_t pdType, bool serviceActive);
    WZUMsg& Builder() { return m_Message; }
    int32_t PDType() const { return m_PDType; }
    bool ServiceActive() const { return m_ServiceActive; }
    // Sends the message and continues in a new one when the builder has no room for another record.
    void FlushIfFull();
    // Closes the record of `id` when the builder grew past `lengthBefore` → whether it did.
    bool CloseRecord(uint32_t lengthBefore, int32_t id);
    // Counts `records` that the table's objects appended and closed themselves.
    void CountRecords(int32_t records) {
        m_Records += records;
        m_TotalRecords += records;
    }
    // Adds the end of the table and sends the message when it holds records (only while the PD service is
    // active); the builder starts over.
    void Flush();
    int32_t MessagesSent() const { return m_Sent; }
    int32_t RecordsAdded() const { return m_TotalRecords; }

    ~RealTimeMessage();
    RealTimeMessage(const RealTimeMessage&) = delete;
    RealTimeMessage& operator=(const RealTimeMessage&) = delete;

  private:
    void Start();

    Peripheral& m_Peripheral;
    int32_t m_TableType;
    int32_t m_PDType;
    bool m_ServiceActive;
    int32_t m_Records = 0;
    int32_t m_TotalRecords = 0;
    int32_t m_Sent = 0;
    // The process's message buffer (kept clear past what the last message wrote), or one of the message's
    // own when another message holds it.
    uint8_t* m_Buffer = nullptr;
    std::unique_ptr<uint8_t[]> m_OwnBuffer;
    WZUMsg m_Message;
};

// The temporary-file part of one pass: the snapshot's tag (which of the two backup files) and the write
// mode of the next record (1 starts the file afresh, 2 appends).
struct RealTimeTempPass {
    uint32_t tag = 0;
    int32_t writeMode = 1;
};

// One statistics table as the cycle drives it.
class RealTimeTable {
  public:
    virtual ~RealTimeTable() = default;
    // Appends the delta record of every object of the table (FlushIfFull before each, CloseRecord after).
    virtual void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) = 0;
    // Writes every object's current interval data to the table's temporary file.
    virtual void WriteTempData(Peripheral& /*peripheral*/, RealTimeTempPass& /*pass*/) {}
    // Every object starts its next real-time bucket.
    virtual void ActivateNextBucket(Peripheral& peripheral) = 0;
};

class RealTimeTables {
  public:
    struct Entry {
        int32_t timerKind;
        int32_t tableType;
        const char* name;
        RealTimeTable* table;
    };
    // Tables one timer drives at most.
    static constexpr size_t kMaxTablesPerTimer = 8;
    // False (the first stays) when the table type is registered already, or the timer drives its most.
    bool Register(int32_t timerKind, int32_t tableType, const char* name, RealTimeTable* table);
    void Remove(int32_t tableType);
    const std::vector<Entry>& Entries() const { return m_Entries; }

  private:
    std::vector<Entry> m_Entries;
};
// The process's tables.
RealTimeTables& GetRealTimeTables();

namespace real_time_cycle {

// One pass of the table: its deltas (or the whole table after a sync request) to the central controller,
// the temporary file on its cadence → the messages sent (PD 24 or 25).
int32_t SendRTDeltas(Peripheral& peripheral, const RealTimeTables::Entry& entry);
// The timer of `timerKind` expired: every table it drives sends its deltas, then advances its buckets.
void RunTimer(Peripheral& peripheral, int32_t timerKind);
// Starts the real-time timers that are not pending (nothing for an IVR peripheral of a KQ of client type
// 51 or 54), each with its first delay; DeActivate cancels them.
void ActivateRTCallBacks(Peripheral& peripheral);
void DeActivateRTCallBacks(Peripheral& peripheral);
// The temporary-file part of a pass made outside the cycle: the table's next backup file (the one its
// next snapshot would take, which its following snapshot then leaves), starting afresh.
// The table's selector word is the peripheral's (part of the model).
RealTimeTempPass NextTempPass(Peripheral& peripheral, int32_t tableType);
// The passes made of a table on the peripheral (the temporary files' cadence), as its model counts them.
int32_t PassCount(Peripheral& peripheral, int32_t tableType);

}  // namespace real_time_cycle

// Registers the handlers of the real-time timers (kinds 3, 4, 5, 6, 10), and the trunk-group pass made
// when a peripheral zeroes its trunks. The timers start when the peripheral's QTF becomes active (the
// peripheral's statistics provider's ActivateRTCallbacks, real_time_statistics.cpp).
void InstallRealTimeCycleTimers();
// The timers, the tables of the skill groups, routes, trunk groups, network trunk groups and the
// peripheral, and the provider of the peripheral's statistics that sends the peripheral table and starts
// the timers when the QTF becomes active (real_time_statistics.cpp).
void InstallRealTimeCycle();
// The peripheral table's pass outside the timer (sample: the per-MRD objects take their real-time sample)
// → the messages sent.
int32_t SendPeripheralRTDeltas(Peripheral& peripheral, bool sample);
// The same pass reporting an interval length of `minutes` in place of the one in force (0: the one in
// force), as at a boundary where the peripheral switches to a new length.
int32_t SendPeripheralRTDeltas(Peripheral& peripheral, bool sample, int32_t minutes);
// The peripheral stays inactive: under the disk writer's lock its voice statistics write their interval
// data to the peripheral table's next backup temporary file, started afresh, the daily record without
// active times; the interval restored from it after the peripheral comes back then holds what it counted
// so far. Nothing without disk writes or voice statistics.
void WriteInactiveVoiceTempData(Peripheral& peripheral);
// The same for the statistics of every MRD (everyMRD) or of the voice MRD alone, each MRD's records after
// the one before.
void WriteInactiveTempData(Peripheral& peripheral, bool everyMRD);

// The peripheral statistics' provider with the real-time start: when the QTF becomes active (or the QTF's
// peripheral record arrives while the PD service is active) the peripheral table goes out and the
// real-time timers start. The interval cycle derives its own from it (the inactive time-out).
class RealTimePerformProvider : public PeripheralPerformProvider {
  public:
    void ActivateRTCallbacks(Peripheral& peripheral) override;
};
