// The statistics tables the real-time cycle drives from here: the skill groups of the peripheral's agent
// tables (table 2, on the skill-group timer), its configured services (table 4, service timer), the
// peripheral's own routes (table 6, route timer), its trunk groups (table 8) and their network trunk groups
// (table 13, both on the trunk-group timer) and the peripheral itself (table 10, peripheral timer), each
// with its temporary file; and the provider of the peripheral's statistics that, when the QTF becomes active,
// sends the peripheral table and starts the timers. Main input thread only.
#include <algorithm>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_perform.h"
#include "statistics/route/route_statistics.h"
#include "statistics/service/service_statistics_provider.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace {

constexpr int32_t kSkillGroupTable = 2;
constexpr int32_t kServiceTableType = 4;
constexpr int32_t kRouteTableType = 6;
constexpr int32_t kTrunkGroupTableType = 8;
constexpr int32_t kNetworkTrunkGroupTableType = 13;
constexpr size_t kHalfHourRecordSize = 40;  // TKHH and NTHH records
constexpr int32_t kPeripheralTableType = 10;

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
        for (AgentGroupPerform* group : PeripheralAgents::Of(peripheral).ListAgentGroupPerforms()) {
            message.FlushIfFull();
            const uint32_t before = message.Builder().GetMsgLength();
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
        for (ServicePerform* service : service_statistics::ListConfiguredServices(peripheral)) {
            message.FlushIfFull();
            const uint32_t before = message.Builder().GetMsgLength();
            service_statistics::AppendRTDelta(*service, message.Builder(), message.PDType(),
                                              message.ServiceActive());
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

// The peripheral's current half hour (packed date-time) as its half-hour records are keyed.
uint32_t HalfHourDateTime(Peripheral& peripheral) {
    return static_cast<uint32_t>(GetSkillGroupPeripheral().GetIntervalDateTime(peripheral));
}

// A temporary record of the pass to the disk writer: the snapshot's tag as capture time, keyed by the
// record's date-time; the pass's first record starts the file afresh.
void WriteTempRecord(int32_t table, Peripheral& peripheral, RealTimeTempPass& pass, const uint8_t* record,
                     size_t length, uint32_t dateTime) {
    DiskIO::Process().WriteData(table, peripheral.GetPeripheralID(), record, length, pass.tag, dateTime,
                                pass.writeMode);
    pass.writeMode = 2;
}

// A route's temporary records into the RTHH temporary file of the pass.
class RouteTempFile : public RoutePerform::TempFile {
  public:
    RouteTempFile(Peripheral& peripheral, RealTimeTempPass& pass) : m_Peripheral(peripheral), m_Pass(pass) {}
    void WriteData(const uint8_t* record, size_t length, uint32_t dateTime, int32_t /*writeMode*/) override {
        WriteTempRecord(hist::kRTHH, m_Peripheral, m_Pass, record, length, dateTime);
    }

  private:
    Peripheral& m_Peripheral;
    RealTimeTempPass& m_Pass;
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
        RouteTempFile file(peripheral, pass);
        const uint32_t halfHour = HalfHourDateTime(peripheral);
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
    // The current half hour's record and the daily record of every group, in the TKHH temporary file.
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        const uint32_t halfHour = HalfHourDateTime(peripheral);
        for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
            uint8_t current[kHalfHourRecordSize] = {};
            uint8_t daily[kHalfHourRecordSize] = {};
            group->BuildTempRecords(halfHour, current, daily);
            WriteTempRecord(hist::kTKHH, peripheral, pass, current, sizeof current, halfHour);
            WriteTempRecord(hist::kTKHH, peripheral, pass, daily, sizeof daily,
                            static_cast<uint32_t>(group->Interval().GetDailyCurrentTime()));
        }
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        trunk_group_reporting::ActivateNextRTBucket(peripheral);
    }
};

// The network trunk groups of the peripheral's trunk groups that it reports itself (those not shared with
// other peripherals), each once; they advance with their trunk groups.
std::vector<NetworkTrunkGroupPerform*> PeripheralNetworkTrunkGroups(Peripheral& peripheral) {
    std::vector<NetworkTrunkGroupPerform*> groups;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr) return groups;
    for (TrunkGroupStatistics* group : trunk_group_reporting::ListStatistics(peripheral)) {
        const int32_t id = group->GetNetworkTrunkGroupID();
        NetworkTrunkGroupPerform* network = id != -1 ? NetworkTrunkGroups::Find(*block, id) : nullptr;
        if (network == nullptr || network->IsShared()) continue;
        if (std::find(groups.begin(), groups.end(), network) == groups.end()) groups.push_back(network);
    }
    return groups;
}

class NetworkTrunkGroupRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        GlobalInformation* info = GetGlobalInformation();
        GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
        const int64_t nowMs = global != nullptr ? static_cast<int64_t>(global->GetCurrentTime() / 10000) : 0;
        for (NetworkTrunkGroupPerform* group : PeripheralNetworkTrunkGroups(peripheral)) {
            message.FlushIfFull();
            const uint32_t before = message.Builder().GetMsgLength();
            group->ConstructWZUDelta(message.Builder(), message.PDType(), message.ServiceActive(), nowMs);
            message.CloseRecord(before, group->GetNetworkTrunkGroupID());
        }
    }
    void WriteTempData(Peripheral& peripheral, RealTimeTempPass& pass) override {
        const uint32_t halfHour = HalfHourDateTime(peripheral);
        for (NetworkTrunkGroupPerform* group : PeripheralNetworkTrunkGroups(peripheral)) {
            uint8_t current[kHalfHourRecordSize] = {};
            uint8_t daily[kHalfHourRecordSize] = {};
            group->BuildTempRecords(halfHour, current, daily);
            WriteTempRecord(hist::kNTHH, peripheral, pass, current, sizeof current, halfHour);
            WriteTempRecord(hist::kNTHH, peripheral, pass, daily, sizeof daily,
                            static_cast<uint32_t>(group->Interval().GetDailyCurrentTime()));
        }
    }
    void ActivateNextBucket(Peripheral& /*peripheral*/) override {}
};

// The peripheral-wide statistics and those of each media routing domain. On the timer's pass every
// per-MRD object also takes its real-time sample; the pass made when the QTF becomes active does not.
class PeripheralRTTable : public RealTimeTable {
  public:
    void AppendDeltas(Peripheral& peripheral, RealTimeMessage& message) override {
        message.FlushIfFull();
        const int32_t minutes = GetSkillGroupPeripheral().GetCurHistIntervalTime(peripheral);
        message.CountRecords(peripheral_statistics::AppendRealTimeRows(
            peripheral, message.Builder(), message.PDType(), message.ServiceActive(), minutes, m_Sample));
    }
    void ActivateNextBucket(Peripheral& peripheral) override {
        peripheral_statistics::SelectNextBuckets(peripheral);
    }
    bool m_Sample = true;
};

RouteRTTable g_Routes;
TrunkGroupRTTable g_TrunkGroups;
PeripheralRTTable g_Peripheral;

// The peripheral statistics' provider with the real-time start: when the QTF becomes active (or the QTF's
// peripheral record arrives while the PD service is active) the peripheral table goes out and the
// real-time timers start.
class ReportingPerformProvider : public PeripheralPerformProvider {
  public:
    void ActivateRTCallbacks(Peripheral& peripheral) override {
        SendPeripheralRTDeltas(peripheral, false);
        real_time_cycle::ActivateRTCallBacks(peripheral);
    }
};

}  // namespace

int32_t SendPeripheralRTDeltas(Peripheral& peripheral, bool sample) {
    for (const RealTimeTables::Entry& entry : GetRealTimeTables().Entries()) {
        if (entry.tableType != kPeripheralTableType) continue;
        g_Peripheral.m_Sample = sample;
        const int32_t sent = real_time_cycle::SendRTDeltas(peripheral, entry);
        g_Peripheral.m_Sample = true;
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
    static NetworkTrunkGroupRTTable networkTrunkGroups;
    tables.Register(PeripheralTimer::kTrunkGroupRT, kNetworkTrunkGroupTableType, "NETWORK_TRUNK_GROUP_TABLE",
                    &networkTrunkGroups);
    tables.Register(PeripheralTimer::kPeripheralRT, kPeripheralTableType, "PERIPHERAL_TABLE", &g_Peripheral);
    // The peripheral statistics' services, which also start the real-time timers when a peripheral's QTF
    // becomes active: it takes the place of the statistics' own provider.
    static ReportingPerformProvider provider;
    SetPeripheralPerformServices(&provider);
}
