// TrunkGroupRealTimeData: the real-time counts of one peripheral trunk group as they are reported, keyed by
// the trunk group's peripheral number, with its extension and a text dump. A plain record (not a model
// object, not transferred): its owner creates it, feeds it through the setters and files it through its
// two links. Every counter starts at -1 (not set); a setter that changes a value marks the record changed
// (status bits 0x3 of its configured-state block). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/report_base.h"

class TrunkGroupRealTimeData : public ConfigReport {
  public:
    static constexpr int32_t kNotSet = -1;
    static constexpr int32_t kChanged = 0x3;
    static constexpr size_t kExtensionLength = 16;

    TrunkGroupRealTimeData() = default;
    // Sets the peripheral number and the hash index; a number other than -1 marks the record configured.
    explicit TrunkGroupRealTimeData(int32_t peripheralNumber);

    // One setter per counter: a value that differs is stored and marks the record changed.
    void SetAllTrunksBusy(int32_t value) { Store(m_AllTrunksBusy, value); }
    void SetCallsInToday(int32_t value) { Store(m_CallsInToday, value); }
    void SetCallsOutToday(int32_t value) { Store(m_CallsOutToday, value); }
    void SetCallsAbandonedToday(int32_t value) { Store(m_CallsAbandonedToday, value); }
    void SetInServiceTimeToday(int32_t value) { Store(m_InServiceTimeToday, value); }
    void SetInUseInboundTimeToday(int32_t value) { Store(m_InUseInboundTimeToday, value); }
    void SetInUseOutboundTimeToday(int32_t value) { Store(m_InUseOutboundTimeToday, value); }
    void SetNumTrunksInService(int32_t value) { Store(m_NumTrunksInService, value); }
    void SetNumTrunksIdle(int32_t value) { Store(m_NumTrunksIdle, value); }
    void SetNumTrunksInUse(int32_t value) { Store(m_NumTrunksInUse, value); }
    void SetAllTrunksBusyNow(int32_t value) { Store(m_AllTrunksBusyNow, value); }
    void SetCallsInNow(int32_t value) { Store(m_CallsInNow, value); }
    void SetCallsOutNow(int32_t value) { Store(m_CallsOutNow, value); }
    void SetIdentifier(int32_t identifier) { m_Identifier = identifier; }
    // Keeps at most 16 characters.
    void SetExtension(const char* extension);

    // The six "Today" counters after AllTrunksBusy that are set become 0; the record is marked changed.
    void ResetToday();
    // The thirteen counters of another record, through the setters.
    void CopyCounters(const TrunkGroupRealTimeData& other);
    // Peripheral number, hash index, extension, identifier and counters.
    void CopyFrom(const TrunkGroupRealTimeData& other);

    // The text dump (five lines) and the one-line form under its header.
    std::string Dump() const;
    void DumpLine(std::string& text) const;
    static void DumpHeader(std::string& text);

    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int32_t GetHashIndex() const { return m_HashIndex; }
    int32_t GetIdentifier() const { return m_Identifier; }
    const char* GetExtension() const { return m_Extension; }
    int32_t GetAllTrunksBusy() const { return m_AllTrunksBusy; }
    int32_t GetCallsInToday() const { return m_CallsInToday; }
    int32_t GetCallsOutToday() const { return m_CallsOutToday; }
    int32_t GetCallsAbandonedToday() const { return m_CallsAbandonedToday; }
    int32_t GetInServiceTimeToday() const { return m_InServiceTimeToday; }
    int32_t GetInUseInboundTimeToday() const { return m_InUseInboundTimeToday; }
    int32_t GetInUseOutboundTimeToday() const { return m_InUseOutboundTimeToday; }
    int32_t GetNumTrunksInService() const { return m_NumTrunksInService; }
    int32_t GetNumTrunksIdle() const { return m_NumTrunksIdle; }
    int32_t GetNumTrunksInUse() const { return m_NumTrunksInUse; }
    int32_t GetAllTrunksBusyNow() const { return m_AllTrunksBusyNow; }
    int32_t GetCallsInNow() const { return m_CallsInNow; }
    int32_t GetCallsOutNow() const { return m_CallsOutNow; }

    // {previous, next} in its owner's lists; none until filed.
    struct Link {
        TrunkGroupRealTimeData* previous = nullptr;
        TrunkGroupRealTimeData* next = nullptr;
    };

    // How often a missing report of this trunk group is repeated (interval and time of the last report).
    PerfObject m_MissingReportThrottle;
    Link m_HashLink;
    Link m_ListLink;

  private:
    void Store(int32_t& counter, int32_t value) {
        if (counter == value) return;
        counter = value;
        m_Status |= kChanged;
    }

    int32_t m_PeripheralNumber = -1;
    char m_Extension[kExtensionLength + 1] = {};
    int32_t m_Identifier = -1;
    int32_t m_AllTrunksBusy = kNotSet;
    int32_t m_CallsInToday = kNotSet;
    int32_t m_CallsOutToday = kNotSet;
    int32_t m_CallsAbandonedToday = kNotSet;
    int32_t m_InServiceTimeToday = kNotSet;
    int32_t m_InUseInboundTimeToday = kNotSet;
    int32_t m_InUseOutboundTimeToday = kNotSet;
    int32_t m_NumTrunksInService = kNotSet;
    int32_t m_NumTrunksIdle = kNotSet;
    int32_t m_NumTrunksInUse = kNotSet;
    int32_t m_AllTrunksBusyNow = kNotSet;
    int32_t m_CallsInNow = kNotSet;
    int32_t m_CallsOutNow = kNotSet;
    int32_t m_HashIndex = -1 & 0x1F;
};
