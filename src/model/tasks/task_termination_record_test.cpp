// The trace of a multichannel task's termination record when closed calls are displayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "model/tasks/task_obj.h"

namespace task_termination_record_test_local {

// Fixture for the closed-call trace of a task's termination record, built on the shared model test
// base.
class TaskRecordTraceTest : public controller_test::ModelTest {
  protected:
    // The base set-up runs first and the model is created before the clock is set to kStart, so
    // the record is built at a fixed time.
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetCurrentTime(kStart, 0);
    }
};

// The record's line names the routed targets, the payload id and the event times before the agent session
// id line of the network fields and texts.
TEST_F(TaskRecordTraceTest, TheRecordIsTracedWithTheRoutedTargetsPayloadAndSessionLine) {
    // The record's lines are expected in the trace while this indicator is on; it goes back to 0
    // once the record is built.
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    global->SetDisplayClosedCallInd(1);
    TaskObj task;
    task.SetTaskID({150001, 5, 2});
    task.SetMRDomainID(5);
    task.SetAgentSkillTargetID(4001);
    task.SetRoutedSkillGroupSTID(9001);
    task.SetRoutedServiceSTID(9002);
    task.SetRoutedAgentSTID(9003);
    // Size 0 with no bytes but payload id 7: the trace must show ECCPayloadID=7 together with
    // ExpandedCallContextSize=0.
    task.MergeECCData(0, nullptr, 7);
    task.SetApplicationString1("ann");
    task.SetWrapupData("done");
    // The length is asked for after the texts and the payload id are set, and the buffer starts
    // zeroed.
    std::vector<uint8_t> record(static_cast<size_t>(task.GetTerminationRecordLength()), 0);
    ASSERT_GT(task.BuildTerminationRecordMsg(record.data(), static_cast<int32_t>(record.size()), 13), 0);
    global->SetDisplayClosedCallInd(0);
    EXPECT_TRUE(Traced("TaskObj::BuildTerminationRecordMsg - DateTime='"));
    EXPECT_TRUE(Traced("MRDomainID=5 TaskID=150001.5.2 PeriphCallKey=-1"));
    // The routed targets 9001 to 9003 must not leak into the task's own skill group and service,
    // which stay -1. Disposition 13 gives flag 1, and times that were never set print as "--".
    EXPECT_TRUE(
        Traced("SkillGroupSkillTargetID=-1(-1) ServiceSkillTargetID=-1(-1)    RoutedAgentSkillTargetID=9003 "
               "RoutedSkillGroupSkillTargetID=9001 RoutedServiceSkillTargetID=9002    "
               "SRCAgentPeriphNum=''(STID=-1) CallDispositionFlag=1    DigitsDialed=' ECCPayloadID=7 "
               "ActiveStartTime=-- WrapupStartTime=-- TransferredTime=-- TaskTerminatedTime=--"));
    EXPECT_TRUE(
        Traced("    AgentSessionID= NetworkTargetID=-1 TrunkGroupID=-1 InstrumentPortNumber=-1 DNIS='' "
               "UserToUser=''    AnsweredWithinServiceLevel=N ConferenceTime=-1 Priority=0 Trunk=-1    "));
    EXPECT_TRUE(Traced("    ApplicationStr1='ann' WrapupData='done' ExpandedCallContextSize=0"));
}

}  // namespace task_termination_record_test_local
