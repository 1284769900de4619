// PeripheralWZUData: the values a peripheral reports for one media routing domain: its configuration as
// the QTF reports it (mode, versions, time offset and zone, status, sixteen data words), its snapshots
// (calls in progress, agents logged on, VRU and call-control ports in use), the interval (Half) counts,
// the active times of the interval and the calls-in-progress samples. A PeripheralPerform owns up to four
// (current, daily, restored, saved). Statistic variables hold -1 for not set and -2 for not kept for the
// client type.
//
// Also the 108-byte peripheral interval record (PERIPHERAL_INTERVAL_TABLE and the "PRINT" history and
// temporary files): little-endian 32-bit words, built and read field by field. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/variables/variable.h"
#include "foundation/object/std_object.h"

class PeripheralWZUData : public StdObject {
    DECLARE_STD_CLASS(PeripheralWZUData)
  public:
    static constexpr int32_t kPeripheralDataWords = 16;
    // A daily record keeps the hours and the minutes of its range in its ReportingHalfHour and
    // ReportingInterval words.
    static constexpr size_t kDailyHoursOffset = 8;
    static constexpr size_t kDailyMinutesOffset = 12;

    PeripheralWZUData() = default;
    // The form the interval side makes its objects with (the MRD changes nothing here).
    explicit PeripheralWZUData(int32_t /*mrDomainID*/) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Member by member: the snapshots (calls in progress, agents logged on, the two port counts) are copied
    // when `copy` is set and the other value is not negative; the Half counts and the active times are
    // summed with -1 as unset; every other member is left alone.
    void Add(PeripheralWZUData& other, int32_t copy);
    // Each record field that is not -1 sets its member (a negative value as 0): the Half counts and the
    // samples; with activeTimes also the four active times from offsets 36-48, else, for the voice MRD,
    // they become 0. A record shorter than 108 bytes is traced and not read; returns 1 when applied.
    int32_t RestoreFromIntervalRecord(const uint8_t* record, size_t length, bool activeTimes = true,
                                      bool voice = false);
    // The count the interval traces show.
    int32_t GetCallsAnsweredHalf() { return m_CallsOfferedHalf.GetLong(); }
    // Sets the four active times (seconds).
    void SetActiveTimes(int32_t peripheralData, int32_t routingClient, int32_t peripheral, int32_t ctiServer);

    LongVariable m_PeripheralMode;
    LongVariable m_DateTime;
    CharVariable m_PeripheralVersion;
    CharVariable m_DataLinkVersion;
    CharVariable m_ProtocolVersion;
    CharVariable m_SchemaVersion;
    LongVariable m_PeripheralTimeOffset;
    LongVariable m_PeripheralTimeZone;
    LongVariable m_Status;
    LongVariable m_CallsInProgress;
    LongVariable m_AgentsLoggedOn;
    LongVariable m_CallsOfferedHalf;
    LongVariable m_ServiceLevelCallsOfferedHalf;
    LongVariable m_ServiceLevelAbandsHalf;
    LongVariable m_ServiceLevelCallsHalf;
    LongVariable m_ServiceLevelHalf;
    LongVariable m_PeripheralData[kPeripheralDataWords];
    LongVariable m_ActivePeripheralDataTimeHalf;
    LongVariable m_ActiveRoutingClientTimeHalf;
    LongVariable m_ActivePeripheralTimeHalf;
    LongVariable m_ActiveCTIServerTimeHalf;
    LongVariable m_histReportInterval;
    int32_t m_NumCallsInProgressSamples = -1;
    int32_t m_TotalCallsInProgressSamples = -1;
    int32_t m_MaxCallsInProgress = -1;
    int32_t m_MaxNumberLoggedOnAgents = -1;
    LongVariable m_VRUPortsUsed;
    LongVariable m_CallControlPortsUsed;
};

namespace peripheral_records {

inline constexpr size_t kIntervalRecordSize = 108;

// Field offsets of the interval record.
enum IntervalField : size_t {
    kReportingHalfHour = 8,
    kReportingInterval = 12,
    kCallsOffered = 16,
    kServiceLevelCallsOffered = 20,
    kServiceLevelAband = 24,
    kServiceLevelCalls = 28,
    kServiceLevel = 32,
    kActivePeripheralDataTime = 36,
    kActiveRoutingClientTime = 40,
    kActivePeripheralTime = 44,
    kActiveCTIServerTime = 48,
    kPeriphServiceLevelCalls = 52,
    kNumAutoAnswered = 80,
    kMRDomainID = 84,
    kServiceLevelType = 88,
    kMaxCallsInProgress = 92,
    kNumCallsInProgressSamples = 96,
    kTotalCallsInProgressSamples = 100,
    kMaxNumberLoggedOnAgents = 104,
};

// The service level of the counts, 0..1000: type 1 takes the abandoned calls off the offered ones, type
// 2 leaves them, type 3 counts them as answered; any other type is traced with the peripheral id and
// gives 0. With no offered calls it is 0; above 1.0 it is held at 1000.
int32_t ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t answered, int32_t type,
                            int32_t peripheralID);

// What a record carries besides the data object.
struct IntervalRecordContext {
    int32_t mrDomainID = 1;
    int32_t serviceLevelType = 1;
    int32_t peripheralID = -1;
};

// Fills the record (kIntervalRecordSize bytes) from data: bytes 0-7 are zero (the caller may fill them);
// offsets 52-80 are 0. With reset, the samples restart afterwards (the three sample values 0, the largest
// agents logged on = agentsLoggedOnNow).
void BuildIntervalRecord(PeripheralWZUData& data, uint8_t* record, int32_t reportingInterval,
                         int32_t reportingHalfHour, const IntervalRecordContext& context, bool reset,
                         int32_t agentsLoggedOnNow);

}  // namespace peripheral_records
