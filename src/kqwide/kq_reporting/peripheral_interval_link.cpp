/*
 * Adapts two interfaces that work on PeripheralBase to the interval records and missing-data
 * requests kept for a Peripheral. Each override that takes a peripheral first narrows the
 * reference; when that fails, queries give a fallback value and commands do nothing.
 * BeginRouterTimeChange has to run before the flush completions of a time change, because it
 * stores the sequence and half hour that they carry. InstallPeripheralIntervalLink registers one
 * instance of each provider.
 */
#include "kqwide/kq_reporting/peripheral_interval_link.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "kqwide/kq_reporting/kq_statistics_service.h"
#include "kqwide/router_time/interval_reporting.h"
#include "kqwide/router_time/missing_data_requests.h"
#include "kqwide/router_time/router_time_change.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/missing_data.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/streams/record_streams.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    // The pointer form of the cast gives null for another kind of peripheral instead of throwing,
    // so callers test the result.
    return dynamic_cast<Peripheral*>(&peripheral);
}

// The peripheral's part of the router time change: its interval length and bucket, the TCD flush and its
// completion, and its own time change (the interval cycle).
class PeripheralIntervalReporting : public IntervalReporting {
  public:
    int32_t GetCurHistIntervalTime(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        // The record's own length counts only once it has a half-hour bucket; until then the
        // configured length stands in for it.
        if (interval == nullptr || interval->m_CurHHBucket == PeripheralInterval::kNone)
            return interval_cycle::ConfiguredIntervalMinutes();
        // Only 15 and 30 can come out here: a stored 15 stays 15, and any other value, such as 0
        // or 60, is reported as 30.
        return interval->m_CurHistIntervalTime == 15 ? 15 : 30;
    }
    int32_t GetCurrentIntervalBucket(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        return interval != nullptr ? interval->m_CurIntervalBucket : PeripheralInterval::kNone;
    }
    void FlushTerminationCallDetail(PeripheralBase& peripheral) override {
        if (Peripheral* p = AsPeripheral(peripheral))
            RecordStreams::Process().Flush(*p, record_streams::kTCD);
    }
    void SendFlushTCDCompleteInd(PeripheralBase& peripheral, uint32_t intervalDateTime) override {
        Peripheral* p = AsPeripheral(peripheral);
        if (p == nullptr) return;
        // The sequence and half hour are those of the last time change begun, while the interval's
        // date and time come from the caller.
        interval_cycle::SendFlushTCDCompleteInd(*p, m_Sequence, m_RouterHHIndex, intervalDateTime);
    }
    void ProcessRouterTimeChangeInd(PeripheralBase& peripheral, const RouterTimeChangeInd& message) override {
        if (Peripheral* p = AsPeripheral(peripheral))
            interval_cycle::ProcessRouterTimeChangeInd(*p, message.routerTime);
    }
    // The time change being processed (its acknowledgement value numbers the TCD flush completions).
    void BeginRouterTimeChange(const RouterTimeChangeInd& message) override {
        // Both values stay in force until the next time change overwrites them.
        m_Sequence = static_cast<uint32_t>(message.ackValue);
        m_RouterHHIndex = interval_cycle::HalfHourIndex(message.routerTime);
    }

  private:
    uint32_t m_Sequence = 0;
    int32_t m_RouterHHIndex = -1;
};

// The manual recovery's requests: the KQ's to the KQ-wide statistics, a peripheral's to its missing data.
class PeripheralMissingDataRequests : public MissingDataRequests {
  public:
    explicit PeripheralMissingDataRequests(KQStatisticsService& service) : m_Service(service) {}
    void QueueKQRequest(QVOCtrlBlock& block, const uint8_t* record) override {
        // The interface passes no length, so the record is taken to hold kSize bytes.
        m_Service.AnswerMissingData(block, record, PeripheralMissingRequest::kSize);
    }
    bool PDServiceActive(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        return p != nullptr && GetPeripheralDataService().IsPDServiceActive(*p);
    }
    bool LoggerReadyToReceive(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        // A peripheral without an interval record counts as not ready.
        return interval != nullptr && interval->m_LoggerReadyToReceive != 0;
    }
    bool RequestQueued(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        // Only the kQueuedLogger slot is looked at; a request held in another slot does not count.
        return interval != nullptr && !interval->Request(PeripheralInterval::kQueuedLogger).Empty();
    }
    void QueuePeripheralRequest(PeripheralBase& peripheral, const uint8_t* record) override {
        if (Peripheral* p = AsPeripheral(peripheral))
            missing_data::ProcessGetMissingDataInd(
                *p, PeripheralMissingRequest::Parse(record, PeripheralMissingRequest::kSize));
    }

  private:
    KQStatisticsService& m_Service;
};

}  // namespace

void InstallPeripheralIntervalLink(KQStatisticsService& service) {
    // Static, so that the installed pointer stays valid after this function returns.
    static PeripheralIntervalReporting reporting;
    SetIntervalReporting(&reporting);
    // Constructed at the first call only, and it keeps a reference to the service given then,
    // which must outlive the provider.
    static PeripheralMissingDataRequests requests(service);
    SetMissingDataRequests(&requests);
}
