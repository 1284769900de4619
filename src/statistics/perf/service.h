// Service: the bucket of one service's statistics on one peripheral. One object holds the cumulative
// counters of the day (the "Today" counters: calls, and seconds for the Time counters); -1 marks a counter
// the peripheral type does not keep. Buckets live only inside a service's statistics manager: in the slots
// of its ring, as its two half-hour objects and in its pool of unused objects (perf_bucket_ring.h), which
// owns them. Every counter change sets the status bits 0x1 (modified) and 0x2 (delta pending). Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

// The counters of a bucket in declared order; the index of a counter's entry in Service::Counters().
enum ServiceCounter : int32_t {
    kCallsOfferedToday,
    kCallsIncomingToday,
    kCallsHandledToday,
    kCallsAbandQToday,
    kDelayQTimeToday,
    kCallsQToday,
    kDelayQAbandTimeToday,
    kAnswerWaitTimeToday,
    kCallsAnsweredToday,
    kCallsTalkTimeToday,
    kCallsHandleTimeToday,
    kCallsLeftQToday,
    kAgentOutCallsToday,
    kPeripheralServiceLevelCallsToday,
    kPeripheralServiceLevelCallsOfferedToday,
    kServiceLevelCallsOfferedToday,
    kServiceLevelCallsToday,
    kServiceLevelAbandToday,
    kOverflowInToday,
    kOverflowOutToday,
    kShortCallsToday,
    kShortCallsTimeToday,
    kForcedClosedCallsToday,
    kCallsOutToday,
    kTransferInCallsToday,
    kTransferOutCallsToday,
    kCallsTerminatedOtherToday,
    kAutoOutCallsToday,
    kAutoOutCallsTimeToday,
    kAutoOutCallsTalkTimeToday,
    kAutoOutCallsOnHoldToday,
    kAutoOutCallsOnHoldTimeToday,
    kPreviewCallsToday,
    kPreviewCallsTimeToday,
    kPreviewCallsTalkTimeToday,
    kPreviewCallsOnHoldToday,
    kPreviewCallsOnHoldTimeToday,
    kReserveCallsToday,
    kReserveCallsTimeToday,
    kReserveCallsTalkTimeToday,
    kReserveCallsOnHoldToday,
    kReserveCallsOnHoldTimeToday,
    kHoldTimeToday,
    kBlindTransfersOutToday,
    kNumMissingTasksToday,
    kRedirectNoAnsCallsToday,
    kServiceCounterCount
};

// Counters of a plain counter: its add operation adds, its setter ignores -1 and the current value.
// Counters of a monotonic one (agent-out calls, the two peripheral service-level counts): no add
// operation; the setter also refuses a value below the counter, with a trace.
#define QVO_SERVICE_COUNTER(Name)           \
    int32_t Get##Name() const {             \
        return m_##Name;                    \
    }                                       \
    void Set##Name(int32_t value) {         \
        SetPlain(m_##Name, value, k##Name); \
    }
#define QVO_SERVICE_ADDABLE_COUNTER(Name)              \
    QVO_SERVICE_COUNTER(Name)                          \
    int32_t AddTo##Name(int32_t delta) {               \
        return AddToCounter(m_##Name, delta, k##Name); \
    }
#define QVO_SERVICE_MONOTONIC_COUNTER(Name)                  \
    int32_t Get##Name() const {                              \
        return m_##Name;                                     \
    }                                                        \
    void Set##Name(int32_t value) {                          \
        SetMonotonic(m_##Name, value, "Set" #Name, k##Name); \
    }

class Service : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(Service)
  public:
    // Status bits of a bucket (ConfigReport::m_Status).
    static constexpr int32_t kModified = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;
    // The QTF's service table record: 336 bytes; the today counts are 32-bit little-endian fields at the
    // offsets of Counters() (64 to 152, 276, 280 and 308 to 320).
    static constexpr size_t kServiceRecordSize = 336;

    // How a counter's setter treats a new value.
    enum SetRule : int32_t { kPlainSetter, kMonotonicSetter };
    // Counter groups that Initialize sets to 0 by client type and MRD.
    enum Group : uint32_t {
        kNoGroup = 0,
        kBasic = 0x1,
        kAnswer = 0x2,
        kOutbound = 0x4,
        kQueue = 0x8,
        kVoiceOnly = 0x10,      // abandoned in queue, short calls, transfers, terminated other
        kCallsOutGroup = 0x20,  // of the voice group; not for client type 5
        kRedirect = 0x40,       // of the voice group; also for client type 4 with /aspserv
        kMissingTasks = 0x80,
        kVoice = kVoiceOnly | kQueue | kCallsOutGroup | kRedirect,
    };
    struct CounterInfo {
        const char* name;          // member name, as described
        int32_t Service::*member;  // the counter
        int32_t hasAdd;            // 1 when an AddTo operation exists
        SetRule rule;
        int32_t recordOffset;  // offset in the QTF's service record; -1 none
        uint32_t groups;       // Group bits
    };
    static const CounterInfo* Counters();  // kServiceCounterCount entries in declared order

    // Peripheral number -1: not configured.
    Service() : Service(-1) {}
    explicit Service(int32_t peripheralNumber);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    void SetPeripheralNumber(int32_t value) { m_PeripheralNumber = value; }
    int32_t GetAbsoluteHalfHour() const { return m_AbsoluteHalfHour; }
    void SetAbsoluteHalfHour(int32_t value) { m_AbsoluteHalfHour = value; }
    // The key every bucket of one ring carries (perf_bucket_ring.h).
    int32_t GetRingKey() const { return m_PeripheralNumber; }
    void SetRingKey(int32_t value) { m_PeripheralNumber = value; }

    // A counter by its index, for the table-driven code (differences, copies). Writing through it sets
    // no status bit.
    int32_t& Counter(ServiceCounter counter) { return this->*kCounters[counter].member; }
    int32_t Counter(ServiceCounter counter) const { return this->*kCounters[counter].member; }

    QVO_SERVICE_ADDABLE_COUNTER(CallsOfferedToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsIncomingToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsHandledToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsAbandQToday)
    QVO_SERVICE_ADDABLE_COUNTER(DelayQTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsQToday)
    QVO_SERVICE_ADDABLE_COUNTER(DelayQAbandTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(AnswerWaitTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsAnsweredToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsTalkTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsHandleTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsLeftQToday)
    QVO_SERVICE_MONOTONIC_COUNTER(AgentOutCallsToday)
    QVO_SERVICE_MONOTONIC_COUNTER(PeripheralServiceLevelCallsToday)
    QVO_SERVICE_MONOTONIC_COUNTER(PeripheralServiceLevelCallsOfferedToday)
    QVO_SERVICE_ADDABLE_COUNTER(ServiceLevelCallsOfferedToday)
    QVO_SERVICE_ADDABLE_COUNTER(ServiceLevelCallsToday)
    QVO_SERVICE_ADDABLE_COUNTER(ServiceLevelAbandToday)
    QVO_SERVICE_ADDABLE_COUNTER(OverflowInToday)
    QVO_SERVICE_ADDABLE_COUNTER(OverflowOutToday)
    QVO_SERVICE_ADDABLE_COUNTER(ShortCallsToday)
    QVO_SERVICE_ADDABLE_COUNTER(ShortCallsTimeToday)
    QVO_SERVICE_ADDABLE_COUNTER(ForcedClosedCallsToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsOutToday)
    QVO_SERVICE_ADDABLE_COUNTER(TransferInCallsToday)
    QVO_SERVICE_ADDABLE_COUNTER(TransferOutCallsToday)
    QVO_SERVICE_ADDABLE_COUNTER(CallsTerminatedOtherToday)
    QVO_SERVICE_COUNTER(AutoOutCallsToday)
    QVO_SERVICE_COUNTER(AutoOutCallsTimeToday)
    QVO_SERVICE_COUNTER(AutoOutCallsTalkTimeToday)
    QVO_SERVICE_COUNTER(AutoOutCallsOnHoldToday)
    QVO_SERVICE_COUNTER(AutoOutCallsOnHoldTimeToday)
    QVO_SERVICE_COUNTER(PreviewCallsToday)
    QVO_SERVICE_COUNTER(PreviewCallsTimeToday)
    QVO_SERVICE_COUNTER(PreviewCallsTalkTimeToday)
    QVO_SERVICE_COUNTER(PreviewCallsOnHoldToday)
    QVO_SERVICE_COUNTER(PreviewCallsOnHoldTimeToday)
    QVO_SERVICE_COUNTER(ReserveCallsToday)
    QVO_SERVICE_COUNTER(ReserveCallsTimeToday)
    QVO_SERVICE_COUNTER(ReserveCallsTalkTimeToday)
    QVO_SERVICE_COUNTER(ReserveCallsOnHoldToday)
    QVO_SERVICE_COUNTER(ReserveCallsOnHoldTimeToday)
    QVO_SERVICE_COUNTER(HoldTimeToday)
    QVO_SERVICE_COUNTER(BlindTransfersOutToday)
    QVO_SERVICE_COUNTER(NumMissingTasksToday)
    QVO_SERVICE_COUNTER(RedirectNoAnsCallsToday)

    // A counter by its index through the add operation (an add to -1 counts from 0) or the plain setter
    // (-1 and an unchanged value change nothing); both mark the bucket changed when they change it.
    int32_t AddTo(ServiceCounter counter, int32_t delta) {
        return AddToCounter(Counter(counter), delta, counter);
    }
    void Set(ServiceCounter counter, int32_t value) { SetPlain(Counter(counter), value, counter); }

    // What the owner's real-time pass needs to touch only what moved (kept in memory only, never
    // transferred: a bucket made by the class factory or anew claims every counter).
    // The counters changed since the owner last took them (a copy made for a new period carries them on).
    uint64_t TakeUnreadCounters() {
        const uint64_t unread = m_UnreadCounters;
        m_UnreadCounters = 0;
        return unread;
    }
    // The same, left as they are (for fetching ahead of a pass).
    uint64_t PeekUnreadCounters() const { return m_UnreadCounters; }
    // The counters in which this bucket may differ from PeriodSource, the bucket it was copied from when
    // its ring slot became current; every counter (and no source) for a bucket not made that way.
    uint64_t PeriodCounters() const { return m_PeriodCounters; }
    const Service* PeriodSource() const { return m_PeriodSource; }
    // A five-minute base still unset took the current value of the counter (through Counter(), as the
    // difference rules do): the buckets copied from this one earlier no longer hold what it holds.
    void MarkBaseTaken(ServiceCounter counter) { m_BaseTakenCounters |= CounterBit(counter); }
    uint64_t BaseTakenCounters() const { return m_BaseTakenCounters; }
    // After CopyCounters(source) for a new period of the current slot: nothing differs from the source
    // yet; the counters the source had not yet reported stay unread.
    void StartPeriodCopy(const Service& source) {
        m_UnreadCounters = source.m_UnreadCounters;
        m_PeriodCounters = 0;
        m_PeriodSource = &source;
    }
    static constexpr uint64_t CounterBit(ServiceCounter counter) { return uint64_t{1} << counter; }
    // Asks the processor to fetch the counters ahead of a pass that will read them.
    void PrefetchCounters() const {
        const char* at = reinterpret_cast<const char*>(&m_UnreadCounters);
        for (int32_t line = 0; line < 4; ++line) __builtin_prefetch(at + 64 * line);
    }
    static constexpr uint64_t kAllCounters = (uint64_t{1} << kServiceCounterCount) - 1;

    // Every counter that is not -1 becomes 0; the bucket is marked changed. Key and interval stay.
    void ClearTodayCounters();
    // Peripheral number, interval index and every counter of the source; the base parts stay.
    void CopyCounters(const Service& source);
    // Sets to 0 the counters kept for the peripheral's client type and MRD (1 voice); an unknown client
    // type is traced (category 4) and nothing is set. The others keep their value.
    void Initialize(int32_t clientType, int32_t mrDomainID);
    // Applies a QTF service record's today counts through the setters. A record shorter than
    // kServiceRecordSize is traced and not applied; returns 1 when applied.
    int32_t SetFromTable(const uint8_t* record, size_t length);

  private:
    // An add to a counter at -1 counts from 0. A delta of 0 changes nothing. Returns the delta.
    int32_t AddToCounter(int32_t& counter, int32_t delta, ServiceCounter which);
    void SetPlain(int32_t& counter, int32_t value, ServiceCounter which);
    void SetMonotonic(int32_t& counter, int32_t value, const char* setterName, ServiceCounter which);
    void MarkChanged(uint64_t counters) {
        m_UnreadCounters |= counters;
        m_PeriodCounters |= counters;
        m_Status |= kModified | kDeltaPending;
    }

    // Not described (see TakeUnreadCounters); beside the counters, which a pass reads with them.
    uint64_t m_UnreadCounters = kAllCounters;
    uint64_t m_PeriodCounters = kAllCounters;
    const Service* m_PeriodSource = nullptr;
    uint64_t m_BaseTakenCounters = 0;
    int32_t m_PeripheralNumber = -1;
    int32_t m_AbsoluteHalfHour = -1;
    int32_t m_CallsOfferedToday = -1;
    int32_t m_CallsIncomingToday = -1;
    int32_t m_CallsHandledToday = -1;
    int32_t m_CallsAbandQToday = -1;
    int32_t m_DelayQTimeToday = -1;
    int32_t m_CallsQToday = -1;
    int32_t m_DelayQAbandTimeToday = -1;
    int32_t m_AnswerWaitTimeToday = -1;
    int32_t m_CallsAnsweredToday = -1;
    int32_t m_CallsTalkTimeToday = -1;
    int32_t m_CallsHandleTimeToday = -1;
    int32_t m_CallsLeftQToday = -1;
    int32_t m_AgentOutCallsToday = -1;
    int32_t m_PeripheralServiceLevelCallsToday = -1;
    int32_t m_PeripheralServiceLevelCallsOfferedToday = -1;
    int32_t m_ServiceLevelCallsOfferedToday = -1;
    int32_t m_ServiceLevelCallsToday = -1;
    int32_t m_ServiceLevelAbandToday = -1;
    int32_t m_OverflowInToday = -1;
    int32_t m_OverflowOutToday = -1;
    int32_t m_ShortCallsToday = -1;
    int32_t m_ShortCallsTimeToday = -1;
    int32_t m_ForcedClosedCallsToday = -1;
    int32_t m_CallsOutToday = -1;
    int32_t m_TransferInCallsToday = -1;
    int32_t m_TransferOutCallsToday = -1;
    int32_t m_CallsTerminatedOtherToday = -1;
    int32_t m_AutoOutCallsToday = -1;
    int32_t m_AutoOutCallsTimeToday = -1;
    int32_t m_AutoOutCallsTalkTimeToday = -1;
    int32_t m_AutoOutCallsOnHoldToday = -1;
    int32_t m_AutoOutCallsOnHoldTimeToday = -1;
    int32_t m_PreviewCallsToday = -1;
    int32_t m_PreviewCallsTimeToday = -1;
    int32_t m_PreviewCallsTalkTimeToday = -1;
    int32_t m_PreviewCallsOnHoldToday = -1;
    int32_t m_PreviewCallsOnHoldTimeToday = -1;
    int32_t m_ReserveCallsToday = -1;
    int32_t m_ReserveCallsTimeToday = -1;
    int32_t m_ReserveCallsTalkTimeToday = -1;
    int32_t m_ReserveCallsOnHoldToday = -1;
    int32_t m_ReserveCallsOnHoldTimeToday = -1;
    int32_t m_HoldTimeToday = -1;
    int32_t m_BlindTransfersOutToday = -1;
    int32_t m_NumMissingTasksToday = -1;
    int32_t m_RedirectNoAnsCallsToday = -1;

    static const CounterInfo kCounters[kServiceCounterCount];
};

#undef QVO_SERVICE_COUNTER
#undef QVO_SERVICE_ADDABLE_COUNTER
#undef QVO_SERVICE_MONOTONIC_COUNTER
