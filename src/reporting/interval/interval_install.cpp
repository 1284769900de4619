#include "reporting/interval/interval_install.h"

#include "controller/autocheck/missing_data_seam.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/seams/controller_notifications.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "reporting/interval/agent_interval_tables.h"
#include "reporting/interval/interval_cycle.h"
#include "reporting/interval/missing_data.h"
#include "reporting/interval/peripheral_interval.h"
#include "reporting/realtime/real_time_cycle.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

// The agents read the peripheral's current interval from its interval state.
class IntervalClock : public AgentIntervalClock {
  public:
    uint32_t GetIntervalDateTime(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        return interval != nullptr ? static_cast<uint32_t>(interval->m_IntervalDateTime) : 0xFFFFFFFFu;
    }
    uint64_t GetBaseIntervalCurrentTime(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        PeripheralInterval* interval = p != nullptr ? PeripheralInterval::Find(*p) : nullptr;
        return interval != nullptr ? interval->m_BaseIntervalCurrentTime : 0;
    }
};

// Recovery is in progress while the KQ-wide statistics serve a request, or any peripheral has a restore
// queued or its thread serving the router or the logger.
class Activity : public MissingDataActivity {
  public:
    bool InProgress() override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return false;
        const uint8_t* kq = block->ActiveGetMissingDataInd();
        if (kq != nullptr && (kq[0] != 0 || kq[1] != 0)) return true;
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
            PeripheralBase* base = block->GetPeripheral(i);
            Peripheral* peripheral = base != nullptr ? AsPeripheral(*base) : nullptr;
            if (peripheral != nullptr && missing_data::IsMissingDataActive(*peripheral)) return true;
        }
        return false;
    }
};

// The peripheral statistics' provider of the programs: the real-time start, the re-close of the current
// interval when the statistics are re-initialised, and the inactive time-out that clears the peripheral's
// interval positions.
class IntervalPerformProvider : public RealTimePerformProvider {
  public:
    void AdvanceInterval(Peripheral& peripheral) override {
        interval_cycle::ReinitializeInterval(peripheral);
    }
    void InactiveTimeout(Peripheral& peripheral) override { interval_cycle::InactiveTimeout(peripheral); }
};

}  // namespace

PeripheralPerformServices& IntervalPerformServices() {
    static IntervalPerformProvider perform;
    return perform;
}

void InstallIntervalCycle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    RegisterStatisticsIntervalTables();
    RegisterAgentIntervalTables();
    static IntervalClock clock;
    SetAgentIntervalClock(&clock);
    static Activity activity;
    SetMissingDataActivity(&activity);
    // It takes the place of the real-time cycle's provider.
    SetPeripheralPerformServices(&IntervalPerformServices());
    // The voice PD service's activation restores the interval in progress of an earlier run and serves the
    // missing-data requests that waited for the service.
    GetPeripheralReportingListeners().pdServiceActivated.Add(
        [](Peripheral& peripheral) { missing_data::PDServiceActivated(peripheral); });
    // The missing-data threads read the PD service of their peripheral from the flag each tick keeps current.
    GetControllerNotifications().clockTick.Add([](uint64_t) {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        for (int32_t i = 0; i < block->GetNumPeripherals(); ++i) {
            PeripheralBase* base = block->GetPeripheral(i);
            Peripheral* peripheral = base != nullptr ? AsPeripheral(*base) : nullptr;
            PeripheralInterval* interval =
                peripheral != nullptr ? PeripheralInterval::Find(*peripheral) : nullptr;
            if (interval != nullptr)
                interval->m_ServiceActive.store(GetPeripheralDataService().IsPDServiceActive(*peripheral));
        }
    });
}
