/*
 * Tests the control block through a whole model: the fixture supplies info, a test sets options on
 * it, creates the block and reads the outcome from the block's getters, the list of live objects
 * and the traced messages. Options on info come before CreateQVOCtrlBlock, because the block takes
 * them up while it is being made. The transfer tests build state records from one model, destroy
 * it and receive the records in the same process. Installed services and the timer numbering are
 * process-wide, so a test that changes them has to put them back. Smaller tests file elements in a
 * BucketTable directly.
 */
#include "controller/qvo_ctrl_block.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "controller/controller_events.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_timer.h"
#include "controller/seams/qex_service.h"
#include "controller/seams/qtf_control_blocks.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/machine/temp_dir.h"
#include "zelvo/qex/server/qex_message_sequence.h"

namespace qvo_ctrl_block_test_local {

// An element of a configuration table that records, when destroyed, the table it was filed in.
class RecordingElement : public StdObject {
  public:
    // The log is borrowed and must outlive the element. A null log makes an element that reports
    // nothing, as the tests with elements on the stack use it.
    RecordingElement(std::vector<std::string>* log, std::string table)
        : m_Log(log), m_Table(std::move(table)) {}
    ~RecordingElement() override {
        if (m_Log != nullptr) m_Log->push_back(m_Table);
    }
    // Tables reach this link by its offset, taken with MemberOffsetOf, so a table needs that
    // offset before anything is filed.
    ObjectLink m_Link;
    std::vector<std::string>* m_Log;
    std::string m_Table;
};

class FakeQtfBlocks : public QtfControlBlocks {
  public:
    QTFCtrlBlock* Allocate(int32_t peripheralID) override {
        // Peripheral 5000 gets no control block. The others share the address of m_Block, which
        // serves only as a non-null pointer: there is no QTFCtrlBlock behind it to read.
        return peripheralID == 5000 ? nullptr : reinterpret_cast<QTFCtrlBlock*>(&m_Block);
    }
    std::vector<int32_t> SimplifiedVRUPeripheralIDs() override { return vruIDs; }
    std::vector<int32_t> vruIDs;
    int m_Block = 0;
};

class QVOCtrlBlockTest : public controller_test::ModelTest {
  protected:
    void TearDown() override {
        // The model goes first, while the QTF service is still installed, because destroying the
        // block gives its QTF blocks back. A fake declared inside a test is gone by now, so such a
        // test has to destroy the block itself.
        controller_test::DestroyModel(info);
        SetQtfControlBlocks(nullptr);
        ModelTest::TearDown();
    }
};

// Walks the list of live objects and compares whole class names. Taken after a model is destroyed
// or received, the count shows objects that were left behind or made twice.
int CountObjectsOf(const char* className) {
    int count = 0;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == className) ++count;
    }
    return count;
}

std::string TimerName(QVOTimer* timer) {
    char name[64];
    timer->WriteName(name, sizeof(name));
    return name;
}

// A fresh model makes its QEX message sequence (a new group name, number 1), registered for state transfer
// and traced; each fresh model gets a group of its own.
TEST_F(QVOCtrlBlockTest, AFreshModelCreatesItsQEXMessageSequence) {
    info->CreateQVOCtrlBlock();
    QEXMessageSequence* sequence = info->GetQVOCB()->GetQEXMessageSequence();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->GetNumber(), 1u);
    EXPECT_FALSE(sequence->GetUuid().empty());
    EXPECT_TRUE(Traced("QEXController MessageSequence(" + sequence->GetUuid() + ", 1) created"));
    EXPECT_EQ(CountObjectsOf("QEXMessageSequence"), 1);
    const std::string first = sequence->GetUuid();
    controller_test::DestroyModel(info);
    InitTimers(0, 0, kStart, kStart);
    info->CreateQVOCtrlBlock();
    ASSERT_NE(info->GetQVOCB()->GetQEXMessageSequence(), nullptr);
    EXPECT_NE(info->GetQVOCB()->GetQEXMessageSequence()->GetUuid(), first);
}

// The TDM numbering of the timer kinds: no XRB-time (27) or pre-call delay (31) kind, the common 28 to 30
// numbered 27 to 29, nothing beyond 29; the TVL numbering is the common one. A fresh TDM model makes no
// XRB-time or pre-call delay timer.
TEST_F(QVOCtrlBlockTest, TheTDMFormNumbersItsTimerKindsOneTo29) {
    // kind is the common number, tvl and tdm are the numbers expected in each form, and 0 marks a
    // kind that the form lacks. The forms part from 27 on: kind 28 is 28 in one and 27 in the
    // other.
    struct Case {
        int32_t kind, tvl, tdm;
        const char* name;
    } cases[] = {
        {kTimerConfigure, 1, 1, "Configuration"},
        {kTimerGetBlockOfTaskIDs, 26, 26, "Get TaskIDBlockTimer"},
        {kTimerGetXRBTime, 27, 0, "Unknown"},
        {kTimerQEXServiceRegistrationSideA, 28, 27, "MachineDetailsSideATimer"},
        {kTimerQEXServiceRegistrationSideB, 29, 28, "MachineDetailsSideBTimer"},
        {kTimerMaintenanceMode, 30, 29, "Unknown"},
        {kTimerPreCallDelay, 31, 0, "Unknown"},
    };
    for (bool tdm : {false, true}) {
        // Switches the numbering for the whole process. TDM comes last in the loop, so the model
        // created further down is made in the TDM form.
        QVOTimer::UseTDMNumbering(tdm);
        for (const Case& c : cases) {
            const int32_t number = tdm ? c.tdm : c.tvl;
            EXPECT_EQ(QVOTimer::NumberOf(c.kind), number) << c.kind << " tdm " << tdm;
            if (number == 0) continue;
            QVOTimer timer(c.kind);
            EXPECT_EQ(timer.m_Type, number) << c.kind;
            EXPECT_EQ(timer.GetKind(), c.kind) << c.kind;
            EXPECT_EQ(TimerName(&timer), std::string("QVOTimer - ") + c.name) << c.kind;
        }
        // The way back from number to kind: 30 and 31 exist only in the common numbering and 32 in
        // neither, and an unknown number gives 0.
        EXPECT_EQ(QVOTimer::KindOf(30), tdm ? 0 : 30);
        EXPECT_EQ(QVOTimer::KindOf(31), tdm ? 0 : 31);
        EXPECT_EQ(QVOTimer::KindOf(32), 0);
    }
    info->CreateQVOCtrlBlock();
    EXPECT_EQ(info->GetQVOCB()->GetTimer(kTimerGetXRBTime), nullptr);
    EXPECT_EQ(info->GetQVOCB()->GetTimer(kTimerPreCallDelay), nullptr);
    EXPECT_NE(info->GetQVOCB()->GetTimer(kTimerNetworkTrunkGroupSync), nullptr);
    // Later tests rely on the common numbering. The checks above are all EXPECTs, so a failure
    // among them cannot skip this line.
    QVOTimer::UseTDMNumbering(false);
}

TEST_F(QVOCtrlBlockTest, HeartbeatAndProfileDefaultsCreateNoTimerOfTheirOwn) {
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    EXPECT_EQ(block->GetQTFHeartBeat(), -1);
    EXPECT_EQ(block->GetCTIHeartBeat(), -1);
    EXPECT_EQ(block->GetProfileTimeout(), 0);
    // Kinds 3, 5 and 25 depend on the heartbeat and profile settings, which are not given here.
    // Together with the next list, this one covers kinds 1 to 31.
    for (int kind : {3, 5, 25, 28, 29, 30}) EXPECT_EQ(block->GetTimer(kind), nullptr) << kind;
    for (int kind :
         {1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 31}) {
        ASSERT_NE(block->GetTimer(kind), nullptr) << kind;
        EXPECT_EQ(block->GetTimer(kind)->GetKind(), kind);
        EXPECT_TRUE(block->GetTimer(kind)->IsRegistered());
    }
    EXPECT_EQ(TimerName(block->GetTimer(1)), "QVOTimer - Configuration");
    EXPECT_EQ(TimerName(block->GetTimer(11)), "QVOTimer - KQRTCheckpTimer");
    EXPECT_EQ(TimerName(block->GetTimer(2)), "QVOTimer - Unknown");
    // Defaults of the settings and the state.
    EXPECT_EQ(block->GetInitializeKQAgentTimeout(), 30);
    EXPECT_EQ(block->GetMaxNumAgentLogoutBuffered(), 128);
    EXPECT_EQ(block->GetKQStatus(), 6);
    // A negative counter counts as not yet set, which is what lets SetGenerationCounter accept its
    // first value.
    EXPECT_EQ(block->GetGenerationCounter(), -1);
    EXPECT_EQ(block->GetCongestionTreatmentMode(), -1);
    EXPECT_EQ(block->GetPhysicalControllerID(), -1);
    EXPECT_EQ(block->GetDateTimeForHistoricalDataRecovery(), -1);
    EXPECT_EQ(block->GetPeripheralTargetTable().GetBucketCount(), 1021);
    EXPECT_EQ(block->GetGlobalAgentTable().GetBucketCount(), 2039);
    EXPECT_EQ(block->GetDeviceTargetTable().GetBucketCount(), 1031);
    EXPECT_EQ(block->GetRouterCallKeyTable().GetBucketCount(), 257);
    EXPECT_EQ(block->GetAttributeTable().GetBucketCount(), 256);
    EXPECT_EQ(block->GetCallTypeTable().GetBucketCount(), 37);
    EXPECT_EQ(block->GetVRUComponentTable(7).GetBucketCount(), 37);
}

TEST_F(QVOCtrlBlockTest, HeartbeatAndProfileGivenCreateTheirTimers) {
    // One setting feeds both heartbeats: the CTI side reports 30 too, and timers 3 and 25 both
    // exist.
    info->SetQTFHeartBeat(30);
    info->SetProfileTimeout(1);
    info->SetShutdownType(GlobalInformation::kShutdownDirty);
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    EXPECT_EQ(block->GetCTIHeartBeat(), 30);
    EXPECT_EQ(TimerName(block->GetTimer(3)), "QVOTimer - QTFHeartBeat");
    EXPECT_EQ(TimerName(block->GetTimer(5)), "QVOTimer - ProfileTimeout");
    EXPECT_EQ(TimerName(block->GetTimer(25)), "QVOTimer - CTIHeartBeat");
    EXPECT_EQ(block->GetShutdownReason(), GlobalInformation::kShutdownDirty);
}

// Timer 11 depends on the frequency given by SetRTTmpFileFrequency. The first StartTimers call
// must leave it unscheduled and do so silently; a second call on the same block, with the
// frequency set to 5, schedules it.
TEST_F(QVOCtrlBlockTest, StartTimersSkipsTheCheckpointTimerWithoutAFrequency) {
    info->SetQTFHeartBeat(30);
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    block->StartTimers();
    for (int kind : {3, 4, 10, 24, 25}) EXPECT_TRUE(block->GetTimer(kind)->IsScheduled()) << kind;
    EXPECT_TRUE(block->GetTimer(4)->IsPending());
    EXPECT_FALSE(block->GetTimer(11)->IsScheduled());
    EXPECT_FALSE(Traced("Timer"));  // no zero-interval warning either
    block->SetRTTmpFileFrequency(5);
    block->StartTimers();
    EXPECT_TRUE(block->GetTimer(11)->IsScheduled());
    // The checkpoint is due at a whole multiple of 150000000 time units, thus at an aligned time
    // and not at an arbitrary distance from the start.
    EXPECT_EQ(block->GetTimer(11)->GetTimeScheduled() % (15 * 10000000ull), 0u);
}

TEST_F(QVOCtrlBlockTest, PeripheralTableRefusesDuplicatesAndA33rd) {
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    for (int32_t id = 1; id <= 32; ++id) ASSERT_NE(block->AddPeripheral(id * 10, "P", 47), nullptr) << id;
    outputs.displayed.clear();
    // The table is already full here, so the silence shows that a duplicate id is recognised
    // before the limit is checked. A new id, 999, does raise the event, with 32 and 32 as its
    // arguments.
    EXPECT_EQ(block->AddPeripheral(10, "again", 47), nullptr);
    EXPECT_EQ(block->GetNumPeripherals(), 32);
    EXPECT_TRUE(outputs.displayed.empty());
    EXPECT_EQ(block->AddPeripheral(999, "P33", 47), nullptr);
    ASSERT_EQ(ReportedIds(), (std::vector<uint32_t>{controller_events::kEventTooManyPeripherals}));
    EXPECT_EQ(lnq_test::ArgumentsOf(outputs.displayed[0]), (std::vector<std::string>{"32", "32"}));
    EXPECT_EQ(block->GetNumPeripherals(), 32);
    EXPECT_EQ(block->FindPeripheral(320)->GetName(), "P");
    // GetPeripheral takes a position from 0 to 31, unlike FindPeripheral, which takes an id; the
    // positions just outside the range give null.
    EXPECT_EQ(block->GetPeripheral(32), nullptr);
    EXPECT_EQ(block->GetPeripheral(-1), nullptr);
}

TEST_F(QVOCtrlBlockTest, SimplifiedVRUPeripheralsAreMadeOncePerQtfAndLinked) {
    FakeQtfBlocks qtf;
    // 5000 is the id for which the fake has no block, so the two VRUs cover both outcomes of
    // Allocate.
    qtf.vruIDs = {5000, 5001};
    SetQtfControlBlocks(&qtf);
    info->SetClientType(51);
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    PeripheralBase* agent1 = block->AddPeripheral(1, "agents", 47);
    PeripheralBase* agent2 = block->AddPeripheral(2, "agents2", 47);
    ASSERT_NE(agent1, nullptr);
    ASSERT_NE(agent2, nullptr);
    // Two agent peripherals plus two VRUs: the second agent shares the VRUs already made instead
    // of adding its own pair, which would make 6.
    EXPECT_EQ(block->GetNumPeripherals(), 4);
    PeripheralBase* vru = block->FindPeripheral(5000);
    ASSERT_NE(vru, nullptr);
    EXPECT_EQ(vru->GetName(), "SIMPLIFIED_WBXR_VRU");
    EXPECT_EQ(vru->GetClientType(), 13);
    EXPECT_EQ(vru->GetQTFCtrlBlock(), nullptr);
    EXPECT_NE(block->FindPeripheral(5001)->GetQTFCtrlBlock(), nullptr);
    // Links run both ways: the agent peripheral holds both VRUs, and the VRU holds the agents in
    // the order they were added.
    EXPECT_EQ(agent1->GetIVRPeripherals().GetSize(), 2);
    EXPECT_EQ(vru->GetAgentPeripherals().GetSize(), 2);
    EXPECT_EQ(vru->GetAgentPeripherals().GetAt(1), agent2);
    info->DestroyQVOCtrlBlock();  // gives the QTF blocks back while the fake still exists
    SetQtfControlBlocks(nullptr);
}

TEST_F(QVOCtrlBlockTest, DeleteAllObjectsEmptiesTheTablesInItsOrder) {
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    std::vector<std::string> log;
    int32_t linkOffset = MemberOffsetOf(&RecordingElement::m_Link);
    // Listed in the reverse of the order in which DeleteAllObjects empties these tables, so a log
    // in filing order would fail the comparison below.
    struct Filed {
        const char* name;
        BucketTable* table;
    } tables[] = {{"skill targets", &block->GetSkillTargetTable()},
                  {"service arrays", &block->GetServiceArrayTable()},
                  {"application paths", &block->GetApplicationPathTable()},
                  {"application instances", &block->GetApplicationInstanceTable()},
                  {"media routing domains", &block->GetMRDomainTable()},
                  {"media classes", &block->GetMediaClassTable()},
                  {"router call keys", &block->GetRouterCallKeyTable()},
                  {"peripheral targets", &block->GetPeripheralTargetTable()},
                  {"network trunk groups", &block->GetNetworkTrunkGroupTable()},
                  {"routes", &block->GetRouteTable()},
                  {"agent desk settings", &block->GetAgentDeskSettingsTable()},
                  {"device targets", &block->GetDeviceTargetTable()},
                  {"expanded call variables", &block->GetExpandedCallVariableTable()},
                  {"translation routes", &block->GetTranslationRouteTable()}};
    for (Filed& filed : tables) {
        filed.table->SetLinkOffset(linkOffset);
        // Keys that a signed modulo would file in a negative bucket.
        filed.table->Add(-7, new RecordingElement(&log, filed.name));
    }
    // The elements are handed over: DeleteAllObjects destroys them, and each destructor adds one
    // entry to the log. The 14 tables and the five containers filled here give 19 entries.
    block->GetDialogList().Add(new RecordingElement(&log, "dialogs"));
    block->GetApplicationInitTable().Add(new RecordingElement(&log, "application init"));
    block->GetApplicationPathMemberList().Add(new RecordingElement(&log, "application path members"));
    block->GetInterPeripheralPortMapTable().Add(new RecordingElement(&log, "port maps"));
    block->GetMachineDetailsQueue().linkOffset = linkOffset;
    block->GetMachineDetailsQueue().AddTail(new RecordingElement(&log, "machine details"));
    block->AddPeripheral(1, "P", 47);
    block->SetConfigState(12);
    // Started so that the check at the end can tell a cancelled timer from one that never ran.
    for (int kind : {8, 9, 12, 13, 14, 15}) block->GetTimer(kind)->Start(60);

    block->DeleteAllObjects();

    EXPECT_EQ(log, (std::vector<std::string>{
                       "translation routes", "expanded call variables", "device targets",
                       "agent desk settings", "routes", "network trunk groups", "peripheral targets",
                       "router call keys", "port maps", "media classes", "media routing domains",
                       "application instances", "application paths", "application path members",
                       "service arrays", "skill targets", "machine details", "application init", "dialogs"}));
    for (Filed& filed : tables) EXPECT_EQ(filed.table->GetCount(), 0) << filed.name;
    EXPECT_EQ(block->GetNumPeripherals(), 0);
    EXPECT_EQ(block->GetConfigState(), 0);
    for (int kind : {8, 9, 12, 13, 14, 15}) EXPECT_FALSE(block->GetTimer(kind)->IsScheduled()) << kind;
}

TEST(BucketTableTest, FilingAndLookupUseTheKeyAsUnsigned) {
    // Read as unsigned, -1 is 4294967295 and falls into bucket 6 of 37; a signed remainder would
    // be -1, which is no bucket.
    EXPECT_EQ(BucketTable::BucketOf(-1, 37), static_cast<int32_t>(0xFFFFFFFFu % 37u));
    EXPECT_EQ(BucketTable::BucketOf(INT32_MIN, 1021), static_cast<int32_t>(0x80000000u % 1021u));
    EXPECT_EQ(BucketTable::BucketOf(74, 37), 0);
}

// Lookups go through the index by key, yet answer what a walk of the key's bucket would: the first
// element filed under the key, in bucket order, that the match accepts.
TEST(BucketTableTest, TheIndexAnswersAsTheBucketWalkWould) {
    BucketTable table(37);
    table.SetLinkOffset(MemberOffsetOf(&RecordingElement::m_Link));
    // Kept on the stack, so the table may only unlink these elements and must not delete them.
    RecordingElement first(nullptr, "3 first"), other(nullptr, "40"), second(nullptr, "3 second");
    table.Add(3, &first);
    table.Add(40, &other);  // 3 and 40 share bucket 3
    table.Add(3, &second);
    auto names = [&] {
        std::vector<std::string> found;
        ObjectList& bucket = table.GetBucket(3);
        for (StdObjectBase* e = bucket.first; e != nullptr; e = bucket.Next(e))
            found.push_back(static_cast<RecordingElement*>(e)->m_Table);
        return found;
    };
    auto any = [](StdObjectBase*) { return true; };
    EXPECT_EQ(names(), (std::vector<std::string>{"3 first", "40", "3 second"}));
    EXPECT_EQ(table.Find(3, any), &first);
    EXPECT_EQ(table.Find(40, any), &other);
    EXPECT_EQ(table.Find(77, any), nullptr);  // bucket 3 too, nothing filed under 77
    // The match turns down the first element under key 3, so the search goes on to the next with
    // that key and passes over "40", which shares the bucket.
    EXPECT_EQ(table.Find(3, [&](StdObjectBase* e) { return e != &first; }), &second);
    table.Remove(3, &first);
    EXPECT_EQ(table.Find(3, any), &second);
    table.Remove(3, &second);
    // Key 3 has nothing left, although its bucket still holds "40".
    EXPECT_EQ(table.Find(3, any), nullptr);
    EXPECT_EQ(names(), std::vector<std::string>{"40"});
    table.Add(3, &first);
    // The result counts the elements taken out: "40" and the "3 first" added again. The index must
    // be emptied along with the buckets, or the lookups below would still find them.
    EXPECT_EQ(table.RemoveAll(nullptr), 2);
    EXPECT_EQ(table.Find(3, any), nullptr);
    EXPECT_EQ(table.Find(40, any), nullptr);
    EXPECT_EQ(table.GetCount(), 0);
}

// The failed assertion is traced and does not end the process; Add returns with the table
// unchanged.
TEST_F(QVOCtrlBlockTest, ATableWithoutItsLinkOffsetFilesNothing) {
    BucketTable table(37);
    RecordingElement element(nullptr, "3");
    table.Add(3, &element);
    EXPECT_TRUE(Traced("Assertion failed: GetLinkOffset() >= 0."));
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find(3, [](StdObjectBase*) { return true; }), nullptr);
}

TEST_F(QVOCtrlBlockTest, ZeptDeletesOnlyTheHistFiles) {
    platform::TempDir dir("qvo-zept");
    std::filesystem::create_directories(dir.Path() + "/hist");
    for (const char* name : {"hist/a.hst", "hist/b.hst", "hist/keep.txt"})
        std::ofstream(dir.File(name)) << "x";
    // The directory and the ZEPT flag have to be on info before the block is created, since
    // creation does the deleting.
    info->SetKestrowBaseDir(dir.Path());
    info->CreateQVOCtrlBlock();
    EXPECT_TRUE(std::filesystem::exists(dir.File("hist/a.hst")));
    info->DestroyQVOCtrlBlock();
    info->SetZEPT(1);
    info->CreateQVOCtrlBlock();
    EXPECT_TRUE(Traced("Deleting hist files succeded"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("hist/a.hst")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("hist/b.hst")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("hist/keep.txt")));
}

// Records what a received control block tells the QEX service.
class RecordingQex : public QexService {
  public:
    void SetEnabled(bool enabled) override { calls.push_back(enabled ? "enabled" : "disabled"); }
    void SetConfigurationReceived(bool received) override {
        calls.push_back(received ? "configured" : "unconfigured");
    }
    void ExchangeConfigurationIfNeeded() override { calls.push_back("exchange"); }
    std::vector<std::string> calls;
    // Installed from construction to destruction, so declaring one at the top of a test catches
    // calls from the first model as well. Two must not overlap, as the first to go clears the
    // service.
    RecordingQex() { SetQexService(this); }
    ~RecordingQex() override { SetQexService(nullptr); }
};

TEST_F(QVOCtrlBlockTest, AStandbySideReceivesTheSameMembersAndStartsNoDownload) {
    RecordingQex qex;
    info->SetQTFHeartBeat(20);
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    block->SetopControllerQEXEnabled(1);
    block->SetopControllerQEXAutoConfigEnabled(1);
    info->GetGlobalObject()->SetLastGoodConfigSequenceNumber(12.0);
    block->SetQTFIdleTimeout(44);
    block->SetMaxNumTCDBuffered(3);
    block->SetCaptureCompressionCmd("gzip %s");
    block->SetTolvanePingTimeChecks(4);
    block->SetConfigured(1);
    block->AddPeripheral(7, "switch", 47);
    block->AddTaskID(3, 1000, 1);
    block->AddTaskID(3, 2000, 2);
    RegisterTimers();  // the timer service travels with the model
    block->GetTimer(4)->Start(30);
    const int liveTimers = CountObjectsOf("QVOTimer");
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    // Both sides share one process and one object list, so the sender has to go before the
    // receiver is built; otherwise the counts would include both.
    controller_test::DestroyModel(info);
    EXPECT_FALSE(info->IsControlBlockPublished());

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    QVOCtrlBlock* standby = info->PeekQVOCtrlBlock();
    ASSERT_NE(standby, nullptr);
    EXPECT_EQ(standby->GetQTFIdleTimeout(), 44);
    EXPECT_EQ(standby->GetMaxNumTCDBuffered(), 3);
    EXPECT_STREQ(standby->GetCaptureCompressionCmd(), "gzip %s");
    EXPECT_EQ(standby->GetCTIHeartBeat(), 20);
    EXPECT_EQ(standby->FindPeripheral(7)->GetName(), "switch");
    EXPECT_EQ(TimerName(standby->GetTimer(3)), "QVOTimer - QTFHeartBeat");
    // No download: the configuration state and its timer come as they were sent.
    EXPECT_TRUE(standby->GetTimer(4)->IsScheduled());
    EXPECT_EQ(standby->GetConfigState(), 0);
    EXPECT_FALSE(standby->GetTimer(1)->IsScheduled());
    EXPECT_TRUE(info->IsControlBlockPublished());
    EXPECT_EQ(info->GetPublishedPingTimeChecks(), 4);
    // Equal numbers show that receiving neither made default timers beside the sent ones nor lost
    // any.
    EXPECT_EQ(CountObjectsOf("QVOTimer"), liveTimers);
    EXPECT_EQ(CountObjectsOf("TestPeripheral"), 1);
    ASSERT_EQ(standby->GetNumTaskIDs(), 2);
    EXPECT_EQ(static_cast<TaskIDListEntry*>(standby->GetTaskIDList().last)->m_TaskRouterCallKey, 2000);
    TransferBuilder again;
    // The checksum over the received model must equal the sender's, which extends the comparison
    // beyond the members checked one by one above.
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    // The received block tells the QEX service its settings and asks for the exchange.
    EXPECT_EQ(qex.calls, (std::vector<std::string>{"enabled", "configured", "exchange"}));
}

// A refused state destroys the received objects last first, so the block's peripherals and task ids go
// before the block: the block must not destroy them a second time.
TEST_F(QVOCtrlBlockTest, ARefusedStateLeavesNoBlockAndNoElementBehind) {
    info->CreateGlobalObject();
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    block->AddPeripheral(7, "switch", 47);
    block->AddPeripheral(8, "vru", 13);
    block->AddTaskID(3, 1000, 1);
    transfer_test::StateRecords records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    records.pop_back();  // the state ends before its checksum record
    controller_test::DestroyModel(info);
    // With the sender's objects gone, whatever the counts below find can only come from the
    // refused state.
    ASSERT_EQ(CountObjectsOf("TestPeripheral"), 0);

    // Only the last record is missing, so objects are built first and then have to be taken back
    // when the checksum does not arrive.
    EXPECT_EQ(transfer_test::ReceiveStateRecords(records), 0);
    EXPECT_EQ(info->PeekQVOCtrlBlock(), nullptr);
    EXPECT_FALSE(info->IsControlBlockPublished());
    EXPECT_EQ(CountObjectsOf("TestPeripheral"), 0);
    EXPECT_EQ(CountObjectsOf("TaskIDListEntry"), 0);
    EXPECT_EQ(CountObjectsOf("QVOTimer"), 0);
}

// A spare task id registers its members under their own names (they name it in dumps and state records); one
// made without an id holds the unset id.
TEST_F(QVOCtrlBlockTest, ASpareTaskIDRegistersItsMembersUnderTheirNames) {
    TaskIDListEntry entry;
    EXPECT_EQ(entry.m_TaskDay, -1);
    EXPECT_EQ(entry.m_TaskRouterCallKey, -1);
    EXPECT_EQ(entry.m_TaskSequenceNum, -1);
    // The member list is read from the class info after this call. Its order is compared too, with
    // objectID ahead of the entry's own members.
    entry.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : entry.GetClassInfo()->members.entries)
        names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"objectID", "m_TaskDay", "m_TaskRouterCallKey",
                                               "m_TaskSequenceNum", "m_TaskIDListThread"}));
}

TEST_F(QVOCtrlBlockTest, ListsForTheAdminMessagesAndTasksWaitingForAnID) {
    info->CreateQVOCtrlBlock();
    QVOCtrlBlock* block = info->GetQVOCB();
    block->AddPeripheral(7, "a", 47);
    block->AddPeripheral(9, "b", 47);
    EXPECT_EQ(block->GetPeripheralIDs(), (std::vector<int32_t>{7, 9}));
    // The caller owns the returned array but not the peripherals in it, which is why peripheral 9
    // must still be found after the delete.
    StdObjectArray* list = block->GetPeripheralList();
    EXPECT_EQ(list->GetSize(), 2);
    delete list;  // holds, does not own
    EXPECT_EQ(block->FindPeripheral(9)->GetName(), "b");
    std::vector<std::string> log;
    RecordingElement first(nullptr, "first"), second(nullptr, "second");
    // RecordingElement takes the place of a task here, so the waiting list has to learn where its
    // link lies before the first append.
    block->SetTaskLinkOffset(MemberOffsetOf(&RecordingElement::m_Link));
    EXPECT_EQ(block->TakeTaskWithNoID(), nullptr);
    // The second task is filed before the first, which then goes in at the head; tasks are taken
    // from the head, and an empty list gives null.
    block->AppendTaskWithNoID(&second);
    block->PrependTaskWithNoID(&first);
    EXPECT_EQ(block->TakeTaskWithNoID(), &first);
    EXPECT_EQ(block->TakeTaskWithNoID(), &second);
    EXPECT_EQ(block->TakeTaskWithNoID(), nullptr);
    block->SetKQAgentState(3);
    EXPECT_TRUE(block->IsKQAgentOnSideA());
    EXPECT_FALSE(block->IsKQAgentInitialized());
}

}  // namespace qvo_ctrl_block_test_local
