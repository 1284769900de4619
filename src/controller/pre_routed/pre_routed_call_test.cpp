/*
 * Checks pre-routed calls and their pool against a real control block, with the services around a
 * call replaced by test doubles. The fixture installs the pool, builds the model, fixes the clock
 * and registers one member factory and one recorder; each test then gets calls from a pool, drives
 * them and compares fields, traces and what the recorder noted. The doubles are registered as raw
 * pointers to fixture fields, so they have to be withdrawn before the fixture goes. The last two
 * tests send the whole model as state records, destroy it and rebuild it, after which objects are
 * reached through the received block.
 */
#include "controller/pre_routed/pre_routed_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"

namespace pre_routed_call_test_local {

// A routing client member of the test: its ID and label.
class TestMember : public StdObject {
  public:
    // A null label is stored as an empty one, since a std::string can't be built from a null
    // pointer.
    TestMember(int32_t id, const char* text) : routingClientID(id), label(text != nullptr ? text : "") {}
    int32_t routingClientID;
    std::string label;
};

// Supplies the members that a call keeps per routing client. The call handles them as
// StdObjectBase and comes back here to create, read, relabel and delete them, so the casts rely on
// the object having been made by Create.
class TestMembers : public PreRoutedCallMembers {
  public:
    StdObjectBase* Create(int32_t id, const char* label) override { return new TestMember(id, label); }
    int32_t RoutingClientIDOf(const StdObjectBase& m) override {
        return static_cast<const TestMember&>(m).routingClientID;
    }
    std::string LabelOf(const StdObjectBase& m) override { return static_cast<const TestMember&>(m).label; }
    void SetLabel(StdObjectBase& m, const char* label) override { static_cast<TestMember&>(m).label = label; }
    // A member received in a state is a plain StdObject (the test's member has no class of its own in
    // the transfer): delete through the virtual destructor, as the object's class destroys it.
    void Destroy(StdObjectBase* m) override {
        ++destroyed;
        delete m;
    }
    // Counts deletions, which lets a test prove that a released call gave up its members and that
    // relabelling made no extra one.
    int destroyed = 0;
};

// Stands in for the peripheral, call and abort-sending services at once. Text entries from the
// first two share one log, so a comparison with the whole log checks order and also that nothing
// else was called; abort bodies are kept apart as raw bytes.
class Recorder : public PreRoutedCallPeripherals, public PreRoutedCallCalls, public DeviceTargetAbortSender {
  public:
    void RefilePendingRNAAbortCall(PeripheralBase& p, QVOPreRoutedCall& call) override {
        log.push_back("refile " + std::to_string(p.GetPeripheralID()) + " target " +
                      std::to_string(call.GetPeripheralTargetID()));
    }
    void SendDummyTerminationCallDetail(PeripheralBase& p, QVOPreRoutedCall& call, int32_t target,
                                        int32_t value) override {
        // The call's own target comes first and the target passed as an argument second, so a
        // mismatch between the two would show in the entry.
        log.push_back("dummy tcd " + std::to_string(p.GetPeripheralID()) + " " +
                      std::to_string(call.GetPeripheralTargetID()) + " " + std::to_string(target) + " " +
                      std::to_string(value));
    }
    StdObjectBase* FindCall(PeripheralBase& p, const ConnectionID& connection) override {
        log.push_back("find " + std::to_string(p.GetPeripheralID()) + " " +
                      std::to_string(connection.callID) + " " + connection.deviceID);
        return found;
    }
    void LinkIVRCall(StdObjectBase*) override { log.push_back("link ivr"); }
    void ReleaseIVRCall(StdObjectBase*) override { log.push_back("release ivr"); }
    void Send(const std::array<uint8_t, device_target_abort::kBodySize>& body) override {
        bodies.push_back(body);
    }
    std::vector<std::string> log;
    std::vector<std::array<uint8_t, device_target_abort::kBodySize>> bodies;
    // The answer FindCall gives for any connection; null until a test points it at an object,
    // which stays owned by the test.
    StdObjectBase* found = nullptr;
};

class PreRoutedCallTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The pool's class must be in its slot before CreateModel, because the block creates its
        // pool while the model is made. Repeating this for each test is fine: the listener is
        // added once per process.
        InstallPreRoutedCallPool();
        CreateModel();
        info->SetCurrentTime(kNow, 0);
        SetPreRoutedCallMembers(&members);
        SetPreRoutedCallPeripherals(&recorder);
        SetPreRoutedCallCalls(&recorder);
        SetDeviceTargetAbortSender(&recorder);
        // The pool belongs to the block, so this pointer is good only as long as the model made
        // above. The tests that destroy the model fetch the received pool anew.
        pool = GetPreRoutedCallPool(*block);
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        // The base fixture is torn down while the doubles are still registered, so a call cleared
        // during that step still reaches them. Afterwards the pointers are reset, because they
        // refer to fields of this fixture.
        ModelTest::TearDown();
        SetPreRoutedCallMembers(nullptr);
        SetPreRoutedCallPeripherals(nullptr);
        SetPreRoutedCallCalls(nullptr);
        SetDeviceTargetAbortSender(nullptr);
    }
    // Every text shown on the console, one a line.
    std::string DisplayedTexts() const {
        // Used as the failure message when received state records are refused, to show what the
        // console said.
        std::string texts;
        for (const auto& record : outputs.displayed) texts += LnqPlainEventText(record.data()) + "\n";
        return texts;
    }
    // A fixed clock value, so that a call's time stamp can be compared exactly.
    static constexpr uint64_t kNow = controller_test::kModelStart + 50000000;
    TestMembers members;
    Recorder recorder;
    QVOPreRoutedCallPool* pool = nullptr;
};

// The controller's pool (256 / 16): gets in a row create 16 calls at each empty free list, expansions past
// 256 calls trace (mask 0x1) and still give a call, and a release into a full free list deletes the oldest.
TEST_F(PreRoutedCallTest, ThePoolGrowsBySixteenAndKeepsAtMostSixteenFree) {
    struct Case {
        int gets;
        int releases;
        int32_t available;
        int32_t allocated;
        int traces;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},        // no call before the first get
        {1, 0, 15, 16, 0},      // the first get creates 16 and takes one
        {16, 0, 0, 16, 0},      //
        {17, 0, 15, 32, 0},     // the 17th creates 16 more
        {17, 1, 16, 32, 0},     //
        {17, 2, 16, 31, 0},     // a release into 16 free deletes the longest-free call
        {17, 17, 16, 16, 0},    //
        {256, 0, 0, 256, 0},    // up to the configured maximum: no trace
        {257, 0, 15, 272, 1},   // past it: traced once per expansion, the get still gives a call
        {273, 0, 15, 288, 2},   //
        {273, 273, 16, 16, 2},  // everything back: 16 free
    };
    // The pool traces an expansion past its maximum only under mask bit 0x1; without it the trace
    // counts below would stay 0.
    LnqSetTraceMask(0x1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gets) + " gets, " + std::to_string(c.releases) + " releases");
        // Each case has its own pool with the controller's sizes, so its counts start at 0 and the
        // block's pool isn't touched.
        auto* fresh = new QVOPreRoutedCallPool(256, 16);
        fresh->Register();
        // Traces pile up over the cases, so each case compares the difference. For 273 gets, the
        // expansions at the 257th and 273rd get pass 256 and give 2.
        const int before = TraceCount("Expanding beyound configured limits");
        std::vector<QVOPreRoutedCall*> taken;
        for (int i = 0; i < c.gets; ++i) {
            QVOPreRoutedCall* call = fresh->GetPreRoutedCall(100 + i);
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->GetPeripheralTargetID(), 100 + i);
            taken.push_back(call);
        }
        // Releases go in the order of the gets. With 17 gets and 17 releases, 15 free calls plus
        // 17 make 32; 16 of them are trimmed, leaving 16 free and 16 allocated.
        for (int i = 0; i < c.releases; ++i) fresh->ReleasePreRoutedCall(taken[static_cast<size_t>(i)]);
        EXPECT_EQ(fresh->GetNumAvailable(), c.available);
        EXPECT_EQ(fresh->GetNumAllocated(), c.allocated);
        EXPECT_EQ(fresh->GetPoolList().count, c.available);
        EXPECT_EQ(TraceCount("Expanding beyound configured limits") - before, c.traces);
        // The pool's destructor deletes just the calls on its free list, so calls still taken are
        // destroyed here. The index starts after the released ones, which the pool owns again or
        // has already deleted.
        for (size_t i = static_cast<size_t>(c.releases); i < taken.size(); ++i) DestroyObject(taken[i]);
        DestroyObject(fresh);
    }
    // The traced number is the size after the expansion: 256 allocated plus 16 to grow by.
    EXPECT_TRUE(Traced("Max 256 NumAlloc 272."));
}

// Sets fields of several kinds, sends the call through the free list and takes the same object
// again, so that leftovers of its earlier use would be seen. The call type is the one value here
// that survives.
TEST_F(PreRoutedCallTest, AGetStampsTheTimeExceptForTargetMinusOneAndResetsTheFields) {
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(42);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetDateTime(), kNow);
    call->SetMRDomainID(4);
    call->SetAgentSkillTargetID(9);
    call->SetRequeryEnabled(1);
    call->SetPendingRNADTAbortInd();
    call->SetCallTypeID(77);  // kept through a reset
    call->SetANI("5551234");
    call->AddAgentService(3);
    call->SetCcaiConfigId("va-1");
    call->SetRouteSelected(12, "L1");
    pool->ReleasePreRoutedCall(call);
    // The free list hands back its head: the 15 older free calls come first.
    std::vector<QVOPreRoutedCall*> taken;
    // The first get left 15 free calls and the release put this one at the tail as the 16th, which
    // isn't enough to trim. The 16th get therefore returns it, and target -1 gives it time 0
    // instead of the clock.
    for (int i = 0; i < 16; ++i) taken.push_back(pool->GetPreRoutedCall(-1));
    QVOPreRoutedCall* again = taken.back();
    ASSERT_EQ(again, call);
    EXPECT_EQ(again->GetDateTime(), 0u);
    EXPECT_EQ(again->GetPeripheralTargetID(), -1);
    EXPECT_EQ(again->GetMRDomainID(), 1);
    EXPECT_EQ(again->GetAgentSkillTargetID(), -1);
    EXPECT_EQ(again->GetRequeryEnabled(), 0);
    EXPECT_EQ(again->GetPendingRNADTAbortInd(), 0);
    EXPECT_EQ(again->GetCallTypeID(), 77);
    EXPECT_EQ(again->GetANI(), nullptr);
    EXPECT_EQ(again->GetNumAgentServices(), 0);
    EXPECT_EQ(again->GetCcaiConfigId(), "");
    EXPECT_EQ(again->GetNumRoutingClients(), 0);
    // The one member made by SetRouteSelected was deleted on the way through the pool.
    EXPECT_EQ(members.destroyed, 1);
    for (QVOPreRoutedCall* each : taken) pool->ReleasePreRoutedCall(each);
}

TEST_F(PreRoutedCallTest, PeripheralVariablesAreCopiedBoundedAndReadBackEmptyWhenUnset) {
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(1);
    char slots[kNumPeripheralVariables][kPeripheralVariableSlot];
    // Filling the slots without a terminator shows that the copy is bounded by the slot: variable
    // 0 reads back as 40 characters and doesn't run on into the next slot.
    std::memset(slots, 'x', sizeof slots);  // no slot is terminated
    std::strcpy(slots[2], "two");
    call->SetPeripheralVariables(slots);
    EXPECT_EQ(std::string(call->GetPeripheralVariable(0)), std::string(40, 'x'));
    EXPECT_EQ(std::string(call->GetPeripheralVariable(2)), "two");
    // A null source unsets the variables. The single getter then returns null, while the bulk
    // getter writes an empty string into each slot.
    call->SetPeripheralVariables(nullptr);
    char out[kNumPeripheralVariables][kPeripheralVariableSlot];
    // The filler makes sure that the empty strings found below were written by the getter and
    // weren't there before.
    std::memset(out, 'y', sizeof out);
    call->GetPeripheralVariables(out);
    for (int i = 0; i < kNumPeripheralVariables; ++i) {
        EXPECT_EQ(call->GetPeripheralVariable(i), nullptr);
        EXPECT_STREQ(out[i], "");
    }
    const uint8_t ecc[] = {1, 2, 3};
    call->SetExpandedCallContextData(3, ecc);
    EXPECT_EQ(call->GetExpandedCallContextDataSize(), 3);
    // A negative size counts as no data: the size becomes 0 and the 3 bytes stored before are
    // gone.
    call->SetExpandedCallContextData(-5, ecc);
    EXPECT_EQ(call->GetExpandedCallContextDataSize(), 0);
    EXPECT_EQ(call->GetExpandedCallContextData(), nullptr);
    pool->ReleasePreRoutedCall(call);
}

// Three route selections for two routing clients leave two members, because the second label for
// client 12 replaces the first in the existing member. An unknown client reads as an empty label.
TEST_F(PreRoutedCallTest, OneMemberPerRoutingClientKeepsItsLatestLabel) {
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(1);
    EXPECT_EQ(call->GetRouteSelected(12), "");
    call->SetRouteSelected(12, "first");
    call->SetRouteSelected(12, "second");
    call->SetRouteSelected(13, "other");
    EXPECT_EQ(call->GetNumRoutingClients(), 2);
    EXPECT_EQ(call->GetRouteSelected(12), "second");
    EXPECT_EQ(call->GetRouteSelected(13), "other");
    EXPECT_EQ(call->GetRouteSelected(14), "");
    pool->ReleasePreRoutedCall(call);
    // Two deletions for three selections confirm that relabelling didn't replace the member
    // object.
    EXPECT_EQ(members.destroyed, 2);
}

// The body of DEVICE_TARGET_ABORT_IND, zero-filled where no field is written.
TEST_F(PreRoutedCallTest, TheAbortIndicationBodyMatchesItsLayout) {
    // The peripheral ID is wider than its field on purpose: of 0x11388 the low 16 bits 0x1388
    // remain, written low byte first as 88 13. Likewise 777 is 0x309 and becomes 09 03 00 00.
    const auto body = device_target_abort::Build(0x11388, RouterCallKey{0x01020304, -2}, 777, 1);
    const std::array<uint8_t, 24> golden = {0x88, 0x13, 0x00, 0x00,  // peripheral ID (16 bits), 2 zero bytes
                                            0x04, 0x03, 0x02, 0x01,  // router call key date
                                            0xfe, 0xff, 0xff, 0xff,  // router call ID
                                            0x09, 0x03, 0x00, 0x00,  // peripheral target ID
                                            0x01, 0x00, 0x00, 0x00,  // media routing domain
                                            0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(body, golden);
}

// Runs the abort twice on one call, first without and then with a call source. The peripheral
// comes from the source, so the first run can only trace, and the second sends one indication and
// one dummy record.
TEST_F(PreRoutedCallTest, ARingNoAnswerAbortTellsTheCentralControllerAndEndsInADummyRecord) {
    PeripheralBase* peripheral = block->AddPeripheral(5000, "PR1", 30);
    ASSERT_NE(peripheral, nullptr);
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(777);
    call->SetRouterCallKey(0x01020304, -2, 5);
    call->SetMRDomainID(3);
    call->RNAAbortCallHandler();
    EXPECT_TRUE(recorder.bodies.empty()) << "without a peripheral nothing is sent";
    // The key prints in decimal, 0x01020304 being 16909060; the double dash is the separator
    // followed by the sign of -2.
    EXPECT_TRUE(
        Traced("RNAAbortCallHandler - NULL Peripheral, dropping the dummy TCD - PID=-1 NTID=777 "
               "RtrCallKey=(16909060--2)."));
    ConnectionID source;
    source.callID = 31;
    std::strcpy(source.deviceID, "4001");
    call->SetCallSource(peripheral, source);
    call->RNAAbortCallHandler();
    ASSERT_EQ(recorder.bodies.size(), 1u);
    // The body carries the peripheral's ID, the call's key and target, and the media routing
    // domain 3 set above.
    EXPECT_EQ(recorder.bodies[0], device_target_abort::Build(5000, RouterCallKey{0x01020304, -2}, 777, 3));
    // One entry in the whole log also proves that the run without a peripheral asked for no dummy
    // record.
    EXPECT_EQ(recorder.log, std::vector<std::string>{"dummy tcd 5000 777 777 -1"});
    pool->ReleasePreRoutedCall(call);
    // The call may still be read after its release because it is the 16th free one, and the pool
    // trims only beyond 16.
    EXPECT_EQ(call->GetPeripheral(), nullptr);
    EXPECT_EQ(call->GetCallSourceConnection().callID, 0);
}

// The call of the call source is the peripheral's call with the source connection; none without one.
TEST_F(PreRoutedCallTest, TheSourceCallIsLookedUpByItsConnectionOnItsPeripheral) {
    PeripheralBase* peripheral = block->AddPeripheral(5000, "PR1", 30);
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(1);
    StdObject sourceCall;
    recorder.found = &sourceCall;
    // Without a source the answer is null although the recorder has a call to offer. The single
    // log entry checked below shows that the peripheral's lookup wasn't asked this time.
    EXPECT_EQ(call->FindCall(), nullptr);
    ConnectionID source;
    source.callID = 31;
    std::strcpy(source.deviceID, "4001");
    source.deviceIDType = 1;
    call->SetCallSource(peripheral, source);
    EXPECT_EQ(call->FindCall(), &sourceCall);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"find 5000 31 4001"});
    pool->ReleasePreRoutedCall(call);
    EXPECT_EQ(call->FindCall(), nullptr);
}

TEST_F(PreRoutedCallTest, TheIVRCallLinkIsReleasedWhenTheCallGoesBack) {
    QVOPreRoutedCall* call = pool->GetPreRoutedCall(1);
    StdObject ivr;
    call->SetIVRCall(&ivr);
    // Going back to the pool must drop the link, or a later user of the same object would inherit
    // this IVR call. The log shows one link followed by one release.
    pool->ReleasePreRoutedCall(call);
    EXPECT_EQ(call->GetIVRCall(), nullptr);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"link ivr", "release ivr"}));
}

// The pool, its free calls and a live call of the KQ-wide list travel with the state: the rebuilt model has
// the sent checksum, and the live call whose ring-no-answer abort is pending is filed again once.
TEST_F(PreRoutedCallTest, PoolAndCallsRoundTripAndAPendingAbortIsFiledAgain) {
    PeripheralBase* peripheral = block->AddPeripheral(5000, "PR1", 30);
    // Taking this call creates 16 and leaves 15 free, the counts expected again after the
    // transfer.
    QVOPreRoutedCall* live = pool->GetPreRoutedCall(888);
    live->SetCallSource(peripheral, ConnectionID{});
    live->SetANI("5551234");
    live->SetPendingRNADTAbortInd();
    live->SetQueueInitTime(kNow - 10);
    // A call taken from the pool isn't on the block's list by itself. The test links it and raises
    // the block's count to match, so that it travels as a live call.
    block->GetPreRoutedCallList().AddTail(live);
    ++block->NumPreRoutedCalls();
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    // The sent model is gone from here on, so the block, pool, peripheral and call pointers from
    // above must not be used any more.
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1) << DisplayedTexts();
    EXPECT_FALSE(Traced("(FAILED)"));
    // The checksum is computed afresh over the rebuilt model, so equality covers the described
    // fields of the pool and calls too.
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    // The pending mark travelled with the call, and receiving the state filed the abort once, on
    // the peripheral with the same ID.
    EXPECT_EQ(recorder.log, std::vector<std::string>{"refile 5000 target 888"});
    QVOCtrlBlock* received = info->PeekQVOCtrlBlock();
    ASSERT_NE(received, nullptr);
    QVOPreRoutedCallPool* receivedPool = GetPreRoutedCallPool(*received);
    ASSERT_NE(receivedPool, nullptr);
    EXPECT_EQ(receivedPool->GetNumAvailable(), 15);
    EXPECT_EQ(receivedPool->GetNumAllocated(), 16);
    ASSERT_EQ(received->GetPreRoutedCallList().count, 1);
    auto* call = static_cast<QVOPreRoutedCall*>(received->GetPreRoutedCallList().first);
    EXPECT_STREQ(call->GetANI(), "5551234");
    EXPECT_EQ(call->GetQueueInitTime(), kNow - 10);
    // The received free list works as the sent one did.
    QVOPreRoutedCall* next = receivedPool->GetPreRoutedCall(5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(receivedPool->GetNumAvailable(), 14);
    receivedPool->ReleasePreRoutedCall(next);
}

// qvo-tdm's pre-routed call describes none of the TVL-only members, keeps the pending-abort thread beside
// its mark, resets as the common call does (time 0 for target -1) and travels with the same checksum.
TEST_F(PreRoutedCallTest, TheTdmCallDescribesNoTVLOnlyMemberAndRoundTrips) {
    struct TdmFields {
        // The switch is shared by the whole process, so a guard object sets it back even when a
        // failed ASSERT leaves the test early.
        TdmFields() { SetPreRoutedCallTVLFields(false); }
        ~TdmFields() { SetPreRoutedCallTVLFields(true); }
    } tdm;
    PeripheralBase* peripheral = block->AddPeripheral(5000, "PR1", 12);
    QVOPreRoutedCall* live = pool->GetPreRoutedCall(888);
    // Builds the field table of the class under the switched setting, so the names read below are
    // the ones this variant describes.
    live->MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& member : live->GetClassInfo()->members.entries)
        names.push_back(member.name);
    for (const char* absent : {"m_directagent", "m_WhisperEnabled", "m_AgentGreeting",
                               "m_CustomerDefinitionID", "m_RoutingType", "m_PreCallDelayStartTime",
                               "m_AgentServices", "m_CcaiConfigId", "m_OrigRCCallID", "m_OrigOperationType"})
        EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
    const auto mark = std::find(names.begin(), names.end(), "m_PendingRNADTAbortInd");
    ASSERT_NE(mark, names.end());
    // The mark must not be the last entry, or reading its successor would run past the end of the
    // list.
    ASSERT_NE(mark + 1, names.end());
    EXPECT_EQ(*(mark + 1), "m_PendingRNADTAbortIndThreadedList");
    ASSERT_GE(names.size(), 2u);
    // The order of the table is checked as well as its content: these two members have to close
    // it.
    EXPECT_EQ(names[names.size() - 2], "m_ServiceRequested");
    EXPECT_EQ(names.back(), "m_ECCPayloadID");

    live->SetCallSource(peripheral, ConnectionID{});
    live->SetRouteSelected(12, "L1");
    EXPECT_EQ(live->GetRouteSelected(12), "L1");
    EXPECT_EQ(live->GetRouteSelected(13), "");  // no member of that routing client: no label
    live->SetECCPayloadID(6);
    live->SetPendingRNADTAbortInd();
    block->GetPreRoutedCallList().AddTail(live);
    ++block->NumPreRoutedCalls();
    transfer_test::StateRecords records;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &sent), 1);
    controller_test::DestroyModel(info);
    // Receiving happens with the switch still off, so both sides describe the same fields.
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1) << DisplayedTexts();
    EXPECT_FALSE(Traced("(FAILED)"));
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    QVOCtrlBlock* received = info->PeekQVOCtrlBlock();
    ASSERT_NE(received, nullptr);
    ASSERT_EQ(received->GetPreRoutedCallList().count, 1);
    auto* call = static_cast<QVOPreRoutedCall*>(received->GetPreRoutedCallList().first);
    // Only the number of members is compared here. A received member is a plain StdObject, so its
    // label can't be read through TestMember.
    EXPECT_EQ(call->GetNumRoutingClients(), 1);
    EXPECT_EQ(call->GetECCPayloadID(), 6);

    // Resets the received call directly, without the pool. This clears its members, the payload ID
    // and the pending mark, and target -1 leaves the time at 0.
    call->Reset(-1);
    EXPECT_EQ(call->GetDateTime(), 0u);
    EXPECT_EQ(call->GetMRDomainID(), 1);
    EXPECT_EQ(call->GetNumRoutingClients(), 0);
    EXPECT_EQ(call->GetECCPayloadID(), 0);
    EXPECT_EQ(call->GetPendingRNADTAbortInd(), 0);
}

}  // namespace pre_routed_call_test_local
