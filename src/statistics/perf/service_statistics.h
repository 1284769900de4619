// ServiceStatistics: the statistics of one service on one peripheral, the statistics half of the
// peripheral's ServicePerform entry: the ring of today buckets with its half-hour objects and the
// interval side (service_values.h), the numbered element interface through which call handling counts,
// the QTF's service record, and the temporary and daily records of the SRINT files. What it needs of the
// service's configuration and its peripheral is kept in `facts`, which the owner keeps current. Main
// thread only; the records it writes are copied by the disk writer before WriteTempData returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "statistics/perf/service_records.h"
#include "statistics/perf/service_values.h"

class ServiceStatistics : public StdObject, public PerfRingOwner<Service>, public PerfIntervalOwner {
    DECLARE_STD_CLASS(ServiceStatistics)
  public:
    // What the statistics take from the service's configuration and peripheral.
    struct Facts {
        service_records::ServiceReportContext report;
        int32_t clientType = 13;
        // Service-table elements (table 1) the peripheral supplies itself for the voice MRD: bit n for
        // element n (0 to 63).
        uint64_t suppliedElements = 0;
        // GetServiceLevelThreshold (seconds) and the peripheral's abandoned-call wait time.
        int32_t serviceLevelThreshold = 0;
        int32_t abandonedCallWaitTime = 0;
        // The peripheral's current interval date-time (packed DOS date-time) and interval bucket index.
        uint32_t intervalDateTime = 0;
        int32_t intervalBucket = 0;
        int32_t intervalMinutes = 30;
    };
    // Where the temporary and daily records go: (record, 268 bytes, capture date-time, key).
    using RecordWriter = std::function<void(const uint8_t* record, size_t length, uint32_t dateTime)>;

    ServiceStatistics() = default;  // the class factory's: the received state brings ring and data
    ServiceStatistics(const Facts& facts, int32_t peripheralNumber, int32_t mrDomainID);
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t PerfBucketKey() override { return m_PeripheralNumber; }
    void InitializePerfBucket(Service& bucket) override { bucket.Initialize(facts.clientType, m_MRDomainID); }
    int32_t KeepsUnusedPerfObjects() override { return 1; }
    int32_t PerfTraceID() override { return facts.report.skillTargetID; }
    int32_t PerfMRDomainID() override { return m_MRDomainID; }

    // The service's new peripheral number, written into every bucket of the ring (nothing when unchanged).
    void ApplyPeripheralNumber(int32_t peripheralNumber);
    int32_t GetPeripheralNumber() const { return m_PeripheralNumber; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }

    // Whether the peripheral supplies the element for this service's MRD (voice or -1 only).
    bool Supplies(int32_t element) const;
    // The element interface of call handling: an add to the element's value (nothing when the peripheral
    // supplies it); GetElement gives -1 for an invalid type. Both trace an invalid type (category 32).
    void AddToElement(uint32_t type, int32_t delta);
    int32_t GetElement(uint32_t type);
    // Counts an abandoned call within the service level: a wait of at least the abandoned-call wait time and
    // below the threshold adds 1 to element 14 → 1; else 0.
    int32_t CheckServiceLevelAband(int32_t wait);
    // The current interval's longest wait of an abandoned call, and of a call that waited in queue, take
    // the larger of their value and `seconds` (interval record offsets 84 and 88).
    void RaiseLongestCallAbandTime(int32_t seconds);
    void RaiseLongestCallDelayQTime(int32_t seconds);
    // The QTF's 336-byte service record: the first sets every bucket of the ring (and the half-hour
    // object), later ones the current bucket; then the record's snapshot fields.
    void SetTable(const uint8_t* record, size_t length);
    // The current data marked by the peripheral's client type (-2 not applicable, 0 maintained).
    void InitializeWZUData();
    // Current interval data with the real-time values of this period: Half and To5 values from the ring,
    // service levels, the peripheral's ratios and agents talking.
    void ComputeRealTimeValues(int32_t localHalfHour);
    // The real-time cycle's work for the service: the real-time values, then, when the peripheral-data
    // service of its MRD is active (pdActive), the due elements into the message (24 delta, 25 full
    // table); the current bucket's pending bit is cleared either way, so the ring may advance. Returns how
    // many elements were written.
    int32_t ConstructWZURTDelta(WZUMsg& message, int32_t messageType, bool pdActive, int32_t localHalfHour);
    // The temporary record of the current interval (restored data of the same interval added) written
    // with the interval date-time, then the daily record written with the daily start time.
    void WriteTempData(const RecordWriter& write);
    // The ring advances one real-time period (ring.SelectNextBucket, whose result it returns), noting which
    // five-minute values the move of the window's oldest slot changes.
    int32_t SelectNextBucket();
    // A pass over many services fetches ahead what each one's pass will read, in steps from the furthest
    // (kPrefetchSteps - 1, this object's lines) to the nearest (0, the values of the current data due
    // now): each step reads only what the step before it fetched. Changes nothing.
    static constexpr int32_t kPrefetchSteps = 4;
    void PrefetchForPass(int32_t step);
    // The furthest step for a statistics half not yet looked at (its kind is not checked: the fetch reads
    // nothing).
    static void PrefetchObject(const StdObjectBase* half);
    // The next real-time pass computes every value and looks at every element again: for a change made
    // to the current data or the ring other than through the operations above.
    void MarkAllChanged() { m_Pass.known = false; }
    // A change of the current data's value of the element (an element id of the service table).
    void MarkElementChanged(int32_t element);
    void TransferComplete(int16_t version) override;

    Facts facts;
    ServicePerfRing ring{*this, ServiceRingTraits(), kServicePerfBuckets, -1};
    ServiceIntervalData interval{*this, ServiceIntervalTexts()};

  private:
    // What the last real-time pass computed from, so that the next one recomputes only the values whose
    // sources changed and visits only the elements that may differ from their compare values. Kept in
    // memory only: a new or received object (known false) starts with a whole pass.
    struct PassState {
        bool known = false;
        const ServiceWZUData* data = nullptr;
        const Service* cur = nullptr;
        const Service* hh = nullptr;
        const Service* prev = nullptr;
        const Service* b5 = nullptr;
        int32_t position = -1;
        int32_t hhIndex = -1;
        To5Window window{};
        service_records::ServiceReportContext report;
        // Counters whose values are due again (the oldest slot moved, or a base was still unset).
        uint64_t counters = 0;
        // The service levels and agents talking are due again.
        bool levels = false;
        // Positions (ServiceRTElementOrder) of the elements that may differ from their compare values.
        uint64_t elements[service_records::kServiceRTVisitWords] = {};
    };
    void MarkPosition(int32_t position) {
        if (position >= 0) m_Pass.elements[position / 64] |= uint64_t{1} << (position % 64);
    }
    // A computed value into the current data; its element may differ from its compare value only when
    // the value changed (a valid variable that keeps its value keeps its mark, or the lack of one).
    void SetComputedValue(LongVariable& variable, int32_t value, int32_t position) {
        if (variable.IsValid() != 0 && variable.GetLongNow() == value) return;
        variable.SetValue(value);
        MarkPosition(position);
    }
    bool PositionMarked(int32_t position) const {
        return position >= 0 && (m_Pass.elements[position / 64] >> (position % 64) & 1u) != 0;
    }

    int32_t m_PeripheralNumber = -1;
    int32_t m_MRDomainID = -1;
    PassState m_Pass;
};
