// The statistics tables the real-time cycle drives from here: the skill groups of the peripheral's agent
// tables (table 2, on the skill-group timer). The other kinds register their tables themselves. Main input
// thread only.
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/hist/disk_io.h"
#include "reporting/hist/hist_file.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

constexpr int32_t kSkillGroupTable = 2;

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

}  // namespace

void InstallRealTimeCycle() {
    InstallRealTimeCycleTimers();
    static SkillGroupRTTable skillGroups;
    RealTimeTables& tables = GetRealTimeTables();
    tables.Register(PeripheralTimer::kAgentGroupRT, kSkillGroupTable, "SKILL_GROUP_TABLE", &skillGroups);
}
