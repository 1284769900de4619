// The statistics tables the real-time cycle drives from here: the skill groups of the peripheral's agent
// tables (table 2, on the skill-group timer), the peripheral's own routes (table 6, route timer), its
// trunk groups (table 8, trunk-group timer) and the peripheral itself (table 10, peripheral timer); and the
// provider of the peripheral's statistics that, when the QTF becomes active, sends the peripheral table and
// starts the timers. Main input thread only.
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/peripheral/peripheral_statistics.h"
#include "statistics/route/route_perform.h"
#include "statistics/route/route_statistics.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/trunk_group/trunk_group_reporting.h"

namespace {

constexpr int32_t kSkillGroupTable = 2;
constexpr int32_t kRouteTableType = 6;
constexpr int32_t kTrunkGroupTableType = 8;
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
    void ActivateNextBucket(Peripheral& peripheral) override {
        trunk_group_reporting::ActivateNextRTBucket(peripheral);
    }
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
    RealTimeTables& tables = GetRealTimeTables();
    tables.Register(PeripheralTimer::kAgentGroupRT, kSkillGroupTable, "SKILL_GROUP_TABLE", &skillGroups);
    tables.Register(PeripheralTimer::kRouteRT, kRouteTableType, "ROUTE_TABLE", &g_Routes);
    tables.Register(PeripheralTimer::kTrunkGroupRT, kTrunkGroupTableType, "TRUNK_GROUP_TABLE",
                    &g_TrunkGroups);
    tables.Register(PeripheralTimer::kPeripheralRT, kPeripheralTableType, "PERIPHERAL_TABLE", &g_Peripheral);
    // The peripheral statistics' services, which also start the real-time timers when a peripheral's QTF
    // becomes active: it takes the place of the statistics' own provider.
    static ReportingPerformProvider provider;
    SetPeripheralPerformServices(&provider);
}
