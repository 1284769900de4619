// PeripheralPerform: the statistics of one peripheral for one media routing domain (MRD), or, with the
// MRD id -1, the peripheral-wide object that carries the peripheral's configuration as its QTF reports
// it. It keeps the four today counters in a ring of five real-time buckets (RTPeripheral,
// perf_bucket_ring.h), the interval data (PeripheralWZUData: current, daily, restored and saved,
// perf_interval_data.h), the VRU and call-control ports in use, the peripheral-data (PD) service state of
// its MRD, and writes the PERIPHERAL table (table 10) real-time deltas and the 108-byte interval record.
//
// The peripheral's MRDPerformanceManager (model/multichannel) holds the objects; every object is
// registered for state transfer and files itself with its peripheral's manager again in TransferComplete.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/seams/installed.h"
#include "foundation/object/object_list.h"
#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"
#include "statistics/perf/perf_bucket_ring.h"
#include "statistics/perf/perf_interval_data.h"
#include "statistics/perf/statistics_temp_file.h"
#include "statistics/peripheral/peripheral_wzu_data.h"
#include "statistics/peripheral/rt_peripheral.h"

class Peripheral;
class WZUMsg;

// The peripheral's status reports to the central controller's node status (KQ status event 3 online, 4
// offline, for the peripheral id). Provided by the KQ link; the default reports nothing.
class PeripheralStatusEvents {
  public:
    virtual ~PeripheralStatusEvents() = default;
    virtual void KQStatusEvent(int32_t /*code*/, int32_t /*peripheralID*/) {}
};
QVO_SEAM(PeripheralStatusEvents)

class PeripheralPerform : public StdObject,
                          public PerfObject,
                          public ConfigReport,
                          public PerfRingOwner<RTPeripheral>,
                          public PerfIntervalOwner {
    DECLARE_STD_CLASS(PeripheralPerform)
  public:
    static constexpr int32_t kNumPerfBuckets = 5;
    static constexpr int32_t kHashBuckets = 37;
    static constexpr int32_t kVoiceMRD = 1;
    static constexpr int32_t kGlobalMRD = -1;
    // Element types of the element operations.
    enum ElementType : int32_t {
        kPeripheralMode = 1,
        kStatus = 2,
        kCallsInProgress = 3,
        kAgentsLoggedOn = 4,
        kCallsOfferedToday = 5,
        kServiceLevelCallsOfferedToday = 6,
        kServiceLevelCallsAbandonedToday = 7,
        kServiceLevelCallsToday = 8,
    };
    enum PeripheralMode : int32_t { PROCESSOR_OFFLINE = 0, PRIMARY_PROCESSOR = 1, BACKUP_PROCESSOR = 2 };
    static constexpr int32_t kOfflineStatus = 64;
    static constexpr int32_t kEventPeripheralMode = 0x61080073;
    // Real-time message types: 24 a delta, 25 the full table.
    static constexpr int32_t kDeltaMessage = 24;
    static constexpr int32_t kFullTableMessage = 25;

    // What the object needs to know of its peripheral (read from the peripheral when it has one).
    struct Facts {
        int32_t peripheralID = -1;
        int32_t clientType = 1;
        // The peripheral's routing-client service is active.
        bool rcServiceActive = false;
        // The peripheral's QTF reports its interval time (ACD time switch).
        bool enableACDTime = false;
        int32_t serviceLevelType = 1;
    };
    // What the voice object's interval close takes beyond the statics: the peripheral's base interval time
    // and now (64-bit times). The CTI server clients' seconds of the interval come from CtiServerTime
    // (cti_server_time.h), which the close clears.
    struct IntervalTimes {
        uint64_t baseIntervalTime = 0;
        uint64_t now = 0;
    };

    PeripheralPerform();  // the class factory's: the received state brings ring and data
    PeripheralPerform(Peripheral* peripheral, int32_t numBuckets, int32_t currentHHBucket,
                      int32_t mrDomainID);
    // Without a peripheral: the facts are given (tests and tools).
    PeripheralPerform(const Facts& facts, int32_t numBuckets, int32_t currentHHBucket, int32_t mrDomainID);
    ~PeripheralPerform() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    int32_t PerfBucketKey() override { return -1; }
    void InitializePerfBucket(RTPeripheral& bucket) override;
    int32_t KeepsUnusedPerfObjects() override { return 1; }
    int32_t PerfTraceID() override { return GetFacts().peripheralID; }
    int32_t PerfMRDomainID() override { return m_MRDomainID; }

    Facts GetFacts() const;
    Peripheral* GetPeripheral() const { return m_Peripheral; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    bool IsGlobal() const { return m_Global != 0; }
    int32_t GetHashIndex() const { return m_HashIndex; }

    // The object as created: the peripheral-wide object first reports itself offline.
    void Reinitialize(int32_t flag);
    // New current and daily data marked for the client type (the voice object keeps its active times with
    // flag 0).
    void InitializeWZUData(int32_t flag);

    // ---- elements ----
    int32_t AddToElement(int32_t type, int32_t amount);
    void SetElement(int32_t type, int32_t value);
    int32_t GetElement(int32_t type);
    int32_t AddToCallsInProgress(int32_t amount);
    int32_t AddToAgentsLoggedOn(int32_t amount);
    // Whether the QTF supplies the element itself (only the voice and peripheral-wide objects): client type
    // 13 supplies the mode and the status, 30, 51, 52 and 54 the mode.
    bool Supplies(int32_t type) const;

    // ---- ports ----
    int32_t IncrementVRUPorts();
    int32_t IncrementCallControlPorts();
    void DecrementVRUPorts();
    void DecrementCallControlPorts();

    // ---- configuration values ----
    void SetPeripheralMode(int32_t mode);
    int32_t GetPeripheralMode() { return Data().m_PeripheralMode.GetLong(); }
    // The QTF's peripheral record (after the body's first word); a record shorter than kConfigRecordSize
    // is traced and dropped.
    static constexpr size_t kConfigRecordSize = 272;
    void SetTable(const uint8_t* record, size_t length);
    void SetAbsHalfHour(int32_t index);
    int32_t GetAbsHalfHour() const { return m_AbsHalfHour; }
    void SetDateTime(int32_t dateTime);
    void SetHistReportInterval(int32_t minutes);
    void SetPeripheralData(int32_t index, int32_t value);
    void SetLastHHUpdateTime(uint32_t dateTime);
    uint64_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    void SetTracing(bool on) { m_tracing = on ? 1 : 0; }
    bool IsTracing() const { return m_tracing != 0; }

    // ---- the PD service of this MRD ----
    void ActivatePDService();
    int32_t DeactivatePDService();
    bool IsPDServiceActive() const { return (m_PDServiceStatus & 1) != 0; }
    int32_t GetActivePeripheralDataTimeHalf() const { return m_ActivePeripheralDataTimeHalf; }

    // ---- real time ----
    // Appends this object's PERIPHERAL table elements to the message (type 24 the changed ones, 25 all);
    // configFlag: the peripheral's own PD service is active (peripheral-wide object). Returns 0; the
    // current bucket's pending bit is cleared.
    int32_t ConstructWZURTDelta(WZUMsg& message, int32_t messageType, bool configFlag, int32_t minutes);
    // How many elements the last ConstructWZURTDelta wrote.
    int32_t GetLastElementsWritten() const { return m_LastElementsWritten; }
    void SampleCallsInProgress();
    int32_t SelectNextBucket() { return ring.SelectNextBucket(); }

    // ---- interval ----
    // Closes the interval at an interval boundary (every per-MRD object).
    void SelectNextHHBucket(int32_t hhBucket, int32_t intervalOfDay, uint32_t dateTime, int32_t minutes,
                            const IntervalTimes& times);
    // The 108-byte record of data; with reset the samples of data restart. Returns 1.
    int32_t ConstructWZUIntervalRecord(PeripheralWZUData& data, uint8_t* record, int32_t reportingInterval,
                                       int32_t reportingHalfHour, bool reset);
    PeripheralWZUData* GetWZUData() { return &Data(); }
    // Keeps a copy of the current data for the interval while transmission is suspended, with the
    // interval's call maxima and samples (before the record is built, which starts them again).
    void SaveHHData(uint32_t dateTime);

    // What a temporary write takes of its peripheral: the current interval's date-time, the seconds its
    // QTF and its routing-client service were active in the interval so far (each already capped at the
    // interval's length), its base interval time and now (64-bit times). The CTI server clients' seconds
    // of the interval so far come from CtiServerTime (held at the interval's length).
    struct TempTimes {
        int32_t intervalDateTime = -1;
        int32_t qtfSeconds = 0;
        int32_t routingClientSeconds = 0;
        uint64_t baseIntervalTime = 0;
        uint64_t now = 0;
    };
    // Queues the interval record of the current data (with the restored data of the same interval) and the
    // daily record (its range in hours and minutes in the ReportingHalfHour and ReportingInterval words;
    // without flag its active times 0) on the file. Returns 1.
    int32_t WriteTempFile(StatisticsTempFile& file, int32_t flag, int32_t reportingHalfHour, int32_t minutes,
                          const TempTimes& times);
    // A record read back from the temporary file for the interval dateTime (-1: nothing) becomes the
    // restored data; a daily record whose range starts at `start` restores the daily data by the daily
    // range rules. activeTimes: the peripheral's recovery flag (the records' active times are taken).
    int32_t RestoreTmpData(uint32_t dateTime, const uint8_t* record, size_t length, bool activeTimes);
    int32_t RestoreDailyData(uint32_t start, const uint8_t* record, size_t length, bool activeTimes);

    // The seconds the peripheral's QTF and its routing-client service were active in the closing interval
    // (process-wide; set by the peripheral before the interval close, read by the voice object's close).
    static int32_t m_ActivePeripheralTimeToHalf;
    static int32_t m_RCServiceActivatedTime;

    PerfBucketRing<RTPeripheral> ring;
    PerfIntervalData<PeripheralWZUData> interval;

    // The MRD's pending pre-routed calls: the header of an intrusive list linked through each call's own
    // m_ThreadedList (the peripheral reporting's pre-routed call list sets the link position and works on
    // it), and the count kept beside it. Transferred; the list does not own the calls.
    ObjectList m_PreRoutedCallList;
    int32_t m_NumPreRoutedCalls = 0;

  private:
    PeripheralWZUData& Data();
    void BuildTexts();
    int32_t ChangePorts(LongVariable& ports, int32_t step, const char* name, const char* violation);
    int32_t PDSecondsRunning(uint64_t since, uint64_t now) const;
    // Whether the element goes out in a message of that type on this pass: always in a full table, else when
    // its value changed and the pass falls on its send divisor.
    bool IsElementDue(int32_t messageType, int32_t element, LongVariable& value);
    void WriteElement(WZUMsg& message, int32_t messageType, int32_t element, LongVariable& value);
    void WriteTextElement(WZUMsg& message, int32_t messageType, int32_t element, CharVariable& value);
    bool ConfigurationChanged();

    uint64_t m_LastHHUpdateTime = 0;
    Peripheral* m_Peripheral = nullptr;
    int32_t m_AbsHalfHour = -1;
    int32_t m_tracing = 0;
    int32_t m_HashIndex = 0;
    int32_t m_MRDomainID = -1;
    int32_t m_Global = 0;
    int32_t m_PDServiceStatus = 0;
    uint64_t m_PDServiceActivatedTime = 0;
    int32_t m_ActivePeripheralDataTimeHalf = 0;
    int32_t m_LastElementsWritten = 0;  // not described
    Facts m_Facts;                      // without a peripheral; not described
    // The interval traces with this object's MRD (not described; rebuilt after a transfer).
    std::string m_TextStorage[5];
    PerfIntervalTexts m_Texts{};
};
