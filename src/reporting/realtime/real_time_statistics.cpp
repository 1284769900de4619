// The statistics tables the real-time cycle drives from here: the skill groups of the peripheral's agent
// tables (table 2, on the skill-group timer), its configured services (table 4, service timer), the
// peripheral's own routes (table 6, route timer), its trunk groups (table 8) and their network trunk groups
// (table 13, both on the trunk-group timer) and the peripheral itself (table 10, peripheral timer), each
// with its temporary file; and the provider of the peripheral's statistics that, when the QTF becomes active,
// sends the peripheral table and starts the timers. Main input thread only.
#include <algorithm>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/realtime/real_time_cycle.h"
#include "reporting/realtime/skill_group_real_time_listeners.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/statistics_temp_file.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_perform.h"
#include "statistics/route/route_statistics.h"
#include "statistics/service/service_statistics_provider.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

ListenerList<Peripheral&, AgentGroupPerform&>& SkillGroupRealTimeSendListeners() {
    static ListenerList<Peripheral&, AgentGroupPerform&> listeners;
    return listeners;
}

namespace {

constexpr int32_t kSkillGroupTable = 2;
constexpr int32_t kServiceTableType = 4;
constexpr int32_t kRouteTableType = 6;
constexpr int32_t kTrunkGroupTableType = 8;
constexpr int32_t kNetworkTrunkGroupTableType = 13;
constexpr int32_t kPeripheralTableType = 10;

// The temporary file of a pass as the statistics of a table write to it: the records of the table's
// history kind for the peripheral, under the snapshot's tag, keyed by their date-time.
class TempFileOnDisk : public StatisticsTempFile {
  public:
    TempFileOnDisk(int32_t table, int32_t peripheralID, RealTimeTempPass& pass)
        : m_Table(table), m_PeripheralID(peripheralID), m_Pass(pass) {}
    void WriteRecord(const uint8_t* record, size_t length, int32_t dateTime) override {
        DiskIO::Process().WriteData(m_Table, m_PeripheralID, record, length, m_Pass.tag,
                                    static_cast<uint32_t>(dateTime), m_Pass.writeMode);
    }
    int32_t GetWriteMode() override { return m_Pass.writeMode; }
    void SetWriteMode(int32_t mode) override { m_Pass.writeMode = mode; }

  private:
    int32_t m_Table;
    int32_t m_PeripheralID;
    RealTimeTempPass& m_Pass;
};

// The controller's current half hour (packed date-time), the key of the half-hour tables' temporary
// records.
uint32_t CurrentHalfHour() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return static_cast<uint32_t>(block != nullptr ? block->GetHHDateTime() : -1);
}

// A trunk group's or network trunk group's two 40-byte temporary records: the current half hour's in the
// file's mode, the daily one appended.
void WriteHalfHourPair(StatisticsTempFile& file, const uint8_t* current, const uint8_t* daily, size_t length,
                       uint32_t halfHour, int32_t dailyCurrent) {
    file.WriteRecord(current, length, static_cast<int32_t>(halfHour));
    file.SetWriteMode(2);
    file.WriteRecord(daily, length, dailyCurrent);
}

// The temporary file of the pass as a skill group writes to it: each record queued for the disk writer
// under the snapshot's tag, keyed by its interval date-time.
class SkillGroupTempFile : public SkillGroupHistoryFile {
  public:
    SkillGroupTempFile(int32_t peripheralID, RealTimeTempPass& pass)
        : m_PeripheralID(peripheralID), m_Pass(pass) {}
    void WriteDiskIOData(const uint8_t* record, size_t length, int32_t /*tableArgument*/,
                         int32_t dateTime) override {
        DiskIO::Process().WriteData(hist::kSGINT, m_PeripheralID, record, length, m_Pass.tag,
                                    static_cast<uint32_t>(dateTime), m_Pass.writeMode);
    }
    int32_t GetWriteFrequency() override { return m_Pass.writeMode; }
    void SetWriteFrequency(int32_t frequency) override { m_Pass.writeMode = frequency; }

  private:
    int32_t m_PeripheralID;
    RealTimeTempPass& m_Pass;
};

class SkillGroupRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        const std::vector<AgentGroupPerform*> groups =
            PeripheralAgents::Of(peripheral).ListAgentGroupPerforms();
        for (size_t i = 0; i < groups.size(); ++i) {
            AgentGroupPerform* group = groups[i];
            if (i + 1 < groups.size()) groups[i + 1]->PrefetchForPass();
            message.FlushIfFull();
            const uint32_t before = message.Builder().GetMsgLength();
            SkillGroupRealTimeSendListeners().Notify(peripheral, *group);
            group->BuildRTDeltas(message.Builder(), message.PDType(), message.ServiceActive() ? 1 : 0);
            message.CloseRecord(before, group->GetSkillTargetID());
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        SkillGroupTempFile file(peripheral.GetPeripheralID(), pass);
        SkillGroupPeripheral& tables = GetSkillGroupPeripheral();
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms()) {
            group->WriteTempData(file, 0, tables.GetPeriphHalfHour(peripheral),
                                 tables.GetCurHistIntervalTime(peripheral));
            pass.writeMode = 2;
        }
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms())
            group->SelectNextBucket();
    }
};

// The peripheral's configured services; their temporary records (the interval's, then the daily one)
// go to the SRINT temporary file.
class ServiceRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        service_statistics::RTPass pass(peripheral);
        const std::vector<ServicePerform*> services = service_statistics::ListConfiguredServices(peripheral);
        for (size_t i = 0; i < services.size(); ++i) {
            ServicePerform* service = services[i];
            message.FlushIfFull();
            service_statistics::RTPass::PrefetchAhead(services, i);
            const uint32_t before = message.Builder().GetMsgLength();
            pass.Append(*service, message.Builder(), message.PDType(), message.ServiceActive());
            message.CloseRecord(before, service->GetSkillTargetID());
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        const int32_t owner = peripheral.GetPeripheralID();
        for (ServicePerform* service : service_statistics::ListConfiguredServices(peripheral)) {
            service_statistics::WriteTempData(
                *service, [owner, &pass](const uint8_t* record, size_t length, uint32_t dateTime) {
                    DiskIO::Process().WriteData(hist::kSRINT, owner, record, length, pass.tag, dateTime,
                                                pass.writeMode);
                    pass.writeMode = 2;
                });
        }
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        service_statistics::ActivateNextRTBucket(peripheral);
    }
};

// The peripheral's routes whose statistics it reports itself (a shared route reports on the node's).
class RouteRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral)) {
            message.FlushIfFull();
            message.CountRecords(route_statistics::AppendRouteRow(*route, message.Builder(), message.PDType(),
                                                                  message.ServiceActive()));
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        TempFileOnDisk file(hist::kRTHH, peripheral.GetPeripheralID(), pass);
        const uint32_t halfHour = CurrentHalfHour();
        for (RoutePerform* route : route_statistics::PeripheralRoutes(peripheral))
            route->WriteTempFile(file, halfHour);
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        route_statistics::ActivateNextPeripheralRouteBuckets(peripheral);
    }
};

// The peripheral's trunk groups; their network trunk groups advance with them.
class TrunkGroupRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            message.FlushIfFull();
            message.CountRecords(trunk_group_reporting::AppendRTDelta(
                *group, message.Builder(), message.PDType(), message.ServiceActive()));
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        TempFileOnDisk file(hist::kTKHH, peripheral.GetPeripheralID(), pass);
        const uint32_t halfHour = CurrentHalfHour();
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            uint8_t current[kTrunkGroupRecordSize] = {};
            uint8_t daily[kTrunkGroupRecordSize] = {};
            group->BuildTempRecords(halfHour, current, daily);
            WriteHalfHourPair(file, current, daily, sizeof current, halfHour,
                              group->Interval().GetDailyCurrentTime());
        }
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        trunk_group_reporting::ActivateNextRTBucket(peripheral);
    }
};

// The network trunk groups of the peripheral's trunk groups that it reports itself (not shared); they
// advance with their trunk groups.
class NetworkTrunkGroupRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        for (NetworkTrunkGroupPerform* group : trunk_group_reporting::ListNetworkGroups(peripheral)) {
            message.FlushIfFull();
            message.CountRecords(trunk_group_reporting::AppendNetworkRTDelta(
                *group, message.Builder(), message.PDType(), message.ServiceActive()));
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        TempFileOnDisk file(hist::kNTHH, peripheral.GetPeripheralID(), pass);
        const uint32_t halfHour = CurrentHalfHour();
        for (NetworkTrunkGroupPerform* group : trunk_group_reporting::ListNetworkGroups(peripheral)) {
            uint8_t current[kNetworkTrunkGroupRecordSize] = {};
            uint8_t daily[kNetworkTrunkGroupRecordSize] = {};
            group->BuildTempRecords(halfHour, current, daily);
            WriteHalfHourPair(file, current, daily, sizeof current, halfHour,
                              group->Interval().GetDailyCurrentTime());
        }
    }
    void ActivateNextBucket(Peripheral& /*peripheral*/) override {}
};

// Whole seconds from the later of `since` and `intervalStart` to `now` (64-bit times), 0 when none passed.
int32_t SecondsInInterval(uint64_t since, uint64_t intervalStart, uint64_t now) {
    const uint64_t from = std::max(since, intervalStart);
    if (now <= from) return 0;
    return static_cast<int32_t>(std::min<uint64_t>((now - from) / 10'000'000ull, 0x7FFFFFFF));
}

// What a temporary write takes of the peripheral: its interval, and the seconds its QTF and its
// routing-client service were active in the interval so far, each capped at the interval's length (the
// statistics take the CTI server clients' seconds themselves).
PeripheralPerform::TempTimes TempTimesOf(Peripheral& peripheral, int32_t minutes) {
    PeripheralPerform::TempTimes times;
    times.intervalDateTime = static_cast<int32_t>(GetAgentIntervalClock().GetIntervalDateTime(peripheral));
    times.now = GetGlobalInformation()->GetCurrentTime();
    times.baseIntervalTime = GetAgentIntervalClock().GetBaseIntervalCurrentTime(peripheral);
    const int64_t cap = static_cast<int64_t>(minutes == 0 ? 30 : minutes) * 60;
    int64_t qtf = peripheral.GetActivePeripheralTimeHalf();
    if (peripheral.GetState() == QTF_ACTIVE)
        qtf += SecondsInInterval(peripheral.GetStateInitTime(), times.baseIntervalTime, times.now);
    const RCServiceState& rc = peripheral.RCState();
    int64_t routing = rc.m_ActiveRoutingClientTimeHalf;
    if ((rc.m_RCServiceStatus & kRCActive) != 0 && rc.m_RCServiceActivatedTime > 0)
        routing += SecondsInInterval(static_cast<uint64_t>(rc.m_RCServiceActivatedTime) * 10000ull,
                                     times.baseIntervalTime, times.now);
    times.qtfSeconds = static_cast<int32_t>(std::min(cap, qtf));
    times.routingClientSeconds = static_cast<int32_t>(std::min(cap, routing));
    return times;
}

// The peripheral-wide statistics and those of each media routing domain. On the timer's pass every
// per-MRD object also takes its real-time sample; the pass made when the QTF becomes active does not.
class PeripheralRTTable : public RealTimeTable {
  public:
    // Every per-MRD object's interval and daily records (PRINT table), with the peripheral's active times
    // of the interval so far.
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        TempFileOnDisk file(hist::kPRINT, peripheral.GetPeripheralID(), pass);
        SkillGroupPeripheral& tables = GetSkillGroupPeripheral();
        const int32_t minutes = tables.GetCurHistIntervalTime(peripheral);
        const PeripheralPerform::TempTimes times = TempTimesOf(peripheral, minutes);
        for (PeripheralPerform* perform : peripheral_statistics::PerMRDPerforms(peripheral))
            perform->WriteTempFile(file, 1, tables.GetPeriphHalfHour(peripheral), minutes, times);
    }
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        message.FlushIfFull();
        const int32_t minutes =
            m_Minutes != 0 ? m_Minutes : GetSkillGroupPeripheral().GetCurHistIntervalTime(peripheral);
        message.CountRecords(peripheral_statistics::AppendRealTimeRows(
            peripheral, message.Builder(), message.PDType(), message.ServiceActive(), minutes, m_Sample));
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        peripheral_statistics::SelectNextBuckets(peripheral);
    }
    bool m_Sample = true;
    int32_t m_Minutes = 0;  // the interval length the pass reports (0: the peripheral's length in force)
};

RouteRTTable g_Routes;
TrunkGroupRTTable g_TrunkGroups;
NetworkTrunkGroupRTTable g_NetworkTrunkGroups;
PeripheralRTTable g_Peripheral;

}  // namespace

void WriteInactiveVoiceTempData(Peripheral& peripheral) {
    WriteInactiveTempData(peripheral, false);
}

void WriteInactiveTempData(Peripheral& peripheral, bool everyMRD) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr || block->DiskWriteEnabled() == 0) return;
    std::vector<PeripheralPerform*> performs;
    if (everyMRD) {
        performs = peripheral_statistics::PerMRDPerforms(peripheral);
    } else if (PeripheralPerform* voice =
                   peripheral_statistics::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, false)) {
        performs.push_back(voice);
    }
    if (performs.empty()) return;
    DiskIO& writer = DiskIO::Process();
    writer.Lock();
    RealTimeTempPass pass = real_time_cycle::NextTempPass(peripheral, kPeripheralTableType);
    TempFileOnDisk file(hist::kPRINT, peripheral.GetPeripheralID(), pass);
    SkillGroupPeripheral& tables = GetSkillGroupPeripheral();
    const int32_t minutes = tables.GetCurHistIntervalTime(peripheral);
    const PeripheralPerform::TempTimes times = TempTimesOf(peripheral, minutes);
    for (size_t i = 0; i < performs.size(); ++i) {
        // The first record starts the file afresh; every further one is appended.
        file.SetWriteMode(i == 0 ? 1 : 2);
        performs[i]->WriteTempFile(file, 0, tables.GetPeriphHalfHour(peripheral), minutes, times);
    }
    writer.Unlock();
}

void RealTimePerformProvider::ActivateRTCallbacks(Peripheral& peripheral) {
    SendPeripheralRTDeltas(peripheral, false);
    real_time_cycle::ActivateRTCallBacks(peripheral);
}

int32_t SendPeripheralRTDeltas(Peripheral& peripheral, bool sample) {
    return SendPeripheralRTDeltas(peripheral, sample, 0);
}

int32_t SendPeripheralRTDeltas(Peripheral& peripheral, bool sample, int32_t minutes) {
    for (const RealTimeTables::Entry& entry : GetRealTimeTables().Entries()) {
        if (entry.tableType != kPeripheralTableType) continue;
        g_Peripheral.m_Sample = sample;
        g_Peripheral.m_Minutes = minutes;
        const int32_t sent = real_time_cycle::SendRTDeltas(peripheral, entry);
        g_Peripheral.m_Sample = true;
        g_Peripheral.m_Minutes = 0;
        return sent;
    }
    return 0;
}

void InstallRealTimeCycle() {
    InstallRealTimeCycleTimers();
    static SkillGroupRTTable skillGroups;
    static ServiceRTTable services;
    RealTimeTables& tables = GetRealTimeTables();
    tables.Register(PeripheralTimer::kAgentGroupRT, kSkillGroupTable, "SKILL_GROUP_TABLE", &skillGroups);
    tables.Register(PeripheralTimer::kServiceRT, kServiceTableType, "SERVICE_TABLE", &services);
    tables.Register(PeripheralTimer::kRouteRT, kRouteTableType, "ROUTE_TABLE", &g_Routes);
    tables.Register(PeripheralTimer::kTrunkGroupRT, kTrunkGroupTableType, "TRUNK_GROUP_TABLE",
                    &g_TrunkGroups);
    tables.Register(PeripheralTimer::kTrunkGroupRT, kNetworkTrunkGroupTableType, "NETWORK_TRUNK_GROUP_TABLE",
                    &g_NetworkTrunkGroups);
    tables.Register(PeripheralTimer::kPeripheralRT, kPeripheralTableType, "PERIPHERAL_TABLE", &g_Peripheral);
    // The peripheral statistics' services, which also start the real-time timers when a peripheral's QTF
    // becomes active: it takes the place of the statistics' own provider.
    static RealTimePerformProvider provider;
    SetPeripheralPerformServices(&provider);
    // The active QTF went out of service: the peripheral-wide statistics go offline and the peripheral
    // table's deltas tell the central controller so while the PD service still runs.
    static const bool listening = [] {
        GetPeripheralReportingListeners().qtfOutOfService.Add([](Peripheral& peripheral) {
            if (peripheral_statistics::FindManager(peripheral) == nullptr) return;
            peripheral_statistics::GlobalOf(peripheral)
                .SetPeripheralMode(PeripheralPerform::PROCESSOR_OFFLINE);
            SendPeripheralRTDeltas(peripheral, false);
        });
        return true;
    }();
    (void)listening;
}
