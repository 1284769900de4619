#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "foundation/object/timer_master.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/ecc/bindata.h"
#include "messages/central/ecc/ecc_config_management.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/agent/agent.h"
#include "model/call/call_test_support.h"
#include "model/call/data/call_status.h"
#include "model/call/data/connection_id.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_trunk_services.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_calls.h"
#include "model/trunk/trunk_group.h"
#include "platform/byte_order.h"
#include "reporting/prerouted/peripheral_pre_routed_lists.h"
#include "routing/call_source/call_source_calls.h"
#include "routing/call_source/call_source_listeners.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/routing_client_peripherals.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/ivr_link/call_end_links.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/dialogue_relay.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/ivr_trunks.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_link/linked_node.h"
#include "routing/ivr_link/node/call_manager_install.h"
#include "routing/ivr_link/providers/call_source_providers.h"
#include "routing/ivr_link/providers/routing_client_trunks.h"
#include "routing/ivr_link/providers/vru_component_links.h"
#include "routing/ivr_link/relay_install.h"
#include "routing/peripheral_routing.h"
#include "routing/seams/dialogue_relay_seam.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace ivr_link_test_local {

constexpr uint64_t kSecond = 10000000ull;

// A VXRT message in the internal layout: header, then a body of `bodySize` bytes with the DID at offset 8.
std::vector<uint8_t> Message(int32_t type, int32_t did, size_t bodySize = 64) {
    std::vector<uint8_t> m(vxrt::kHeaderSize + bodySize, 0);
    platform::StoreU32(m.data(), static_cast<uint32_t>(type));
    if (bodySize >= 12) platform::StoreU32(m.data() + vxrt::kHeaderSize + 8, static_cast<uint32_t>(did));
    return m;
}

std::vector<uint8_t> DialogFail(int32_t failureType, int32_t firstDID) {
    std::vector<uint8_t> m = Message(vxrt::DIALOG_FAIL, 0, 64);
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 8, static_cast<uint32_t>(failureType));
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 12, 1);
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 20, static_cast<uint32_t>(firstDID));
    return m;
}

int32_t DIDOf(const std::vector<uint8_t>& m) {
    return static_cast<int32_t>(platform::LoadU32(m.data() + vxrt::kHeaderSize + 8));
}

config_rows::TrunkConfigRecord TrunkRow(int32_t id, int32_t number, int32_t groupID = -1) {
    const config_rows_test::Row row =
        config_rows_test::Row().I32(id).U16(5001).U16(0).I32(number).I32(groupID);
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(), record,
                                                     config_rows::DefaultRowReporter()));
    return record;
}

config_rows::TrunkGroupConfigRecord GroupRow(int32_t id, int32_t number) {
    const config_rows_test::Row row =
        config_rows_test::Row().I32(id).I32(-1).U16(5000).U16(0).I32(number).I32(0).I32(4).Str("ext").Str("");
    const uint8_t* cursor = row.bytes.data();
    config_rows::TrunkGroupConfigRecord record;
    EXPECT_TRUE(config_rows::TrunkGroupConfigRecord::Read(1, cursor, row.bytes.data() + row.bytes.size(),
                                                          record, config_rows::DefaultRowReporter()));
    return record;
}

// What the IVR's trunks need to carry the test's calls.
struct CallsOnTrunks : TrunkCalls {
    int32_t CallIDOf(StdObjectBase* call) override {
        auto* c = dynamic_cast<Call*>(call);
        return c != nullptr ? c->GetCallID() : -1;
    }
};

// One call manager (client type 51, PR1) and one IVR (13) linked, with real calls of their pools.
class IVRLinkTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        SetTrunkCalls(&trunkCalls);
        wlk = AddPeripheral(5000, 51);
        ivr = AddPeripheral(5001, 13);
        links.Link(*wlk, *ivr);
        matrices = std::make_unique<CallMatrices>(*wlk);
        info->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        matrices.reset();
        // The trunks and trunk groups the tests made go with their peripherals' tables.
        for (int32_t id : block->GetPeripheralIDs()) {
            auto* p = dynamic_cast<Peripheral*>(block->FindPeripheral(id));
            if (p == nullptr) continue;
            std::vector<Trunk*> trunks;
            p->GetTables().ForEachTrunk([&](Trunk& t) { return trunks.push_back(&t), true; });
            for (Trunk* t : trunks) {
                p->GetTables().UnhashTrunk(t);
                DestroyObject(t);
            }
            std::vector<TrunkGroupPerform*> groups;
            p->GetTables().ForEachTrunkGroup(
                [&](TrunkGroupPerform& g) { return groups.push_back(&g), true; });
            for (TrunkGroupPerform* g : groups) {
                p->GetTables().UnhashTrunkGroup(g);
                DestroyObject(g);
            }
        }
        CallModelTest::TearDown();
        SetTrunkCalls(nullptr);
        ForgetAllRoutings();
    }
    IVRLinkContext Context(uint32_t method) {
        return IVRLinkContext{*block, links,
                              [this](PeripheralBase& p) { return &p == wlk ? matrices.get() : nullptr; },
                              method, 51};
    }
    uint64_t Now() { return info->GetCurrentTime(); }

    // A call of the call manager with its routing cross-reference id.
    Call* WLKCall(int32_t callID, int32_t xref = -1) {
        Call* call = NewActiveCall(callID, wlk);
        call->SetRoutingCrossRefID(xref);
        call->SetANI("4085550100");
        call->SetDNIS("8005551212");
        return call;
    }
    // A call of the IVR at an IVR port (its trunk; -1: none) with the VRU router dialog id it gave.
    Call* IVRCall(int32_t callID, int32_t trunkNumber, int32_t vruDialogID) {
        Call* call = NewActiveCall(callID, ivr);
        call->SetVRURouterDID(vruDialogID);
        call->SetANI("4085550100");
        call->SetDNIS("8005551212");
        if (trunkNumber >= 0) {
            Trunk* trunk = ivr->FindTrunkByPeripheralNumber(trunkNumber);
            if (trunk == nullptr) {
                trunk = new Trunk(TrunkRow(900 + trunkNumber % 100, trunkNumber), ivr);
                EXPECT_TRUE(ivr->GetTables().HashInTrunk(trunk));
            }
            call->SetTrunk(trunk, 0);
            trunk->SetCall(call);
        }
        return call;
    }

    Peripheral* wlk = nullptr;
    Peripheral* ivr = nullptr;
    IVRLinks links;
    std::unique_ptr<CallMatrices> matrices;
    CallsOnTrunks trunkCalls;
};

TEST_F(IVRLinkTest, ListsKeepOneEntryAndAnOrphanedIVRIsDeletedOnlyWithFlags1) {
    EXPECT_EQ(links.AddIVRPeripheral(*wlk, *ivr), 0);  // already linked: its index
    EXPECT_EQ(links.IVRPeripheralsOf(*wlk).size(), 1u);
    PeripheralBase* wlk2 = block->AddPeripheral(5002, "PR2", 52);
    links.Link(*wlk2, *ivr);
    IVRLinks::PeripheralList agents;
    EXPECT_EQ(links.GetAgentPeripheralList(*ivr, agents), 2);
    EXPECT_EQ(agents, (IVRLinks::PeripheralList{wlk, wlk2}));

    std::vector<PeripheralBase*> deleted;
    auto remember = [&](PeripheralBase& p) { deleted.push_back(&p); };
    links.RemoveAllIVRPeripherals(*wlk, 1, remember);  // the IVR still serves PR2
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(links.FirstAgentPeripheral(*ivr), wlk2);
    links.RemoveAllIVRPeripherals(*wlk2, 0, remember);  // its last, but flags 0
    EXPECT_TRUE(deleted.empty());
    links.Link(*wlk2, *ivr);
    links.RemoveAllIVRPeripherals(*wlk2, 1, remember);
    EXPECT_EQ(deleted, (std::vector<PeripheralBase*>{ivr}));
    EXPECT_TRUE(Traced("RemoveAllIVRPeripherals(IVRPID=5001)"));
}

TEST_F(IVRLinkTest, RemovingAPeripheralTakesItOutOfEveryList) {
    links.Unlink(*ivr, 0);  // a VRU leaves the call manager's list
    EXPECT_TRUE(links.IVRPeripheralsOf(*wlk).empty());
    EXPECT_EQ(links.FirstAgentPeripheral(*ivr), nullptr);
    links.Link(*wlk, *ivr);
    std::vector<PeripheralBase*> deleted;
    links.Unlink(*wlk, 1, [&](PeripheralBase& p) { deleted.push_back(&p); });
    EXPECT_TRUE(links.AgentPeripheralsOf(*ivr).empty());
    EXPECT_EQ(deleted, (std::vector<PeripheralBase*>{ivr}));
}

TEST_F(IVRLinkTest, TrunkNumbersAndPortNamesHash) {
    EXPECT_EQ(CTIPortGroupOf(32771), 1);
    EXPECT_EQ(CTIPortOf(32771), 3);
    EXPECT_EQ(CTIPortBucket("port1"), CTIPortBucket("PORT1"));
    CallMatrix* byPort = matrices->AddCallMatrix(std::string("port1"), Now());
    CallMatrix* byTrunk = matrices->AddCallMatrix(32771, Now());
    ASSERT_NE(byPort, nullptr);
    ASSERT_NE(byTrunk, nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("PORT1"), byPort);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort(""), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(32771), byTrunk);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(-1), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(32771 + 37), nullptr);  // same bucket, other trunk
    EXPECT_EQ(matrices->GetNumCallMatrices(), 2);
    matrices->RemoveCallMatrix(byPort);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("port1"), nullptr);
    EXPECT_EQ(matrices->GetNumCallMatrices(), 1);

    CallMatrices unused(*wlk, false);  // the KQ matches calls by VRU components
    EXPECT_EQ(unused.AddCallMatrix(7, Now()), nullptr);
    EXPECT_EQ(unused.AddCallMatrix(std::string("p"), Now()), nullptr);
}

TEST_F(IVRLinkTest, FindByCallAndCollapseKeepTheYoungestPortName) {
    Call* wlkCall = WLKCall(11);
    const int32_t references = wlkCall->GetReferenceCount();
    const uint64_t now = Now();
    CallMatrix* trunk = matrices->AddCallMatrix(32771, now - 9 * kSecond);
    CallMatrix* older = matrices->AddCallMatrix(std::string("CTIP1"), now - 5 * kSecond);
    CallMatrix* younger = matrices->AddCallMatrix(std::string("CTIP2"), now - 3 * kSecond);
    CallMatrix* other = matrices->AddCallMatrix(std::string("CTIP3"), now);
    trunk->SetCall(wlkCall);
    older->SetCall(wlkCall);
    younger->SetCall(wlkCall);
    // Each entry holds the call: its pool keeps it until they let it go.
    EXPECT_EQ(wlkCall->GetReferenceCount(), references + 3);
    EXPECT_TRUE(wlkCall->IsHeldByMatrixTrunkOrConference());
    CallMatrices::MatrixList found;
    EXPECT_EQ(matrices->FindCallMatricesByCall(wlkCall, found), 3);

    matrices->CollapseIntoCallMatrix(*trunk, now);
    EXPECT_EQ(trunk->m_CTIPort, "CTIP2");
    EXPECT_NE(trunk->m_Status & CallMatrix::kCollapsed, 0u);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("ctip2"), trunk);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP1"), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP3"), other);
    EXPECT_EQ(matrices->GetNumCallMatrices(), 2);
    EXPECT_EQ(wlkCall->GetReferenceCount(), references + 1);  // the removed entries let it go
    EXPECT_TRUE(Traced("Age=3 COLLAPSED INTO TRK"));

    CallMatrix* lone = matrices->AddCallMatrix(std::string("CTIP9"), now);  // no call: nothing to collapse
    CallMatrix* bare = matrices->AddCallMatrix(8, now);
    matrices->CollapseIntoCallMatrix(*bare, now);
    EXPECT_EQ(bare->m_Status, 0u);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP9"), lone);
    trunk->SetCall(nullptr);
    EXPECT_EQ(wlkCall->GetReferenceCount(), references);
}

// A caller routed by the call manager, then treated at the IVR: the router sees one dialogue.
struct RoundTripCase {
    uint32_t method;
    bool trunkMatrixKnowsTheCall;  // call-matrix matching: the port's call is on the trunk's matrix
};

class RoundTripTest : public IVRLinkTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, OneRouterDialogIDBothWays) {
    const RoundTripCase c = GetParam();
    IVRLinkContext context = Context(c.method);
    Call* wlkCall = WLKCall(11);
    Call* ivrCall = IVRCall(21, 32771, 7);
    ASSERT_EQ(ivrCall->GetTrunkNumber(), 32771);
    ASSERT_NE(RoutingOf(*wlk).Client().AddRoutedCall(100, nullptr, 11, true), nullptr);

    // The call manager's NEW_CALL: its cross-reference id 100 becomes a router dialog id, which the
    // pending request's call takes.
    std::vector<uint8_t> newCall = Message(vxrt::NEW_CALL, 100);
    const int32_t routerID = ProcessVXRTMessageOut(context, *wlk, newCall);
    EXPECT_NE(routerID, 100);
    EXPECT_EQ(DIDOf(newCall), routerID);
    EXPECT_EQ(wlkCall->GetRoutingCrossRefID(), routerID);

    // The router's CONNECT comes back to the call manager with its own id.
    std::vector<uint8_t> connect = Message(vxrt::CONNECT, routerID);
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, connect), wlk);
    EXPECT_EQ(DIDOf(connect), 100);

    // The caller at the IVR: its context came with the call (default matching) or the port's matrix holds
    // the call-manager call (call-matrix matching).
    if (c.method == kMatchByCallMatrix) {
        CallMatrix* m = matrices->AddCallMatrix(32771, Now());
        if (c.trunkMatrixKnowsTheCall) {
            m->SetCall(wlkCall);
        } else {
            m->m_DialogID = routerID;
        }
    } else {
        ivrCall->SetRoutingCrossRefID(wlkCall->GetRoutingCrossRefID());
    }
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, request), routerID);
    EXPECT_EQ(DIDOf(request), routerID);

    // The router's RUN_SCRIPT for that dialogue goes to the IVR with the IVR's own id.
    std::vector<uint8_t> runScript = Message(vxrt::RUN_SCRIPT, routerID);
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, runScript), ivr);
    EXPECT_EQ(DIDOf(runScript), 7);
    EXPECT_EQ(block->GetDialogList().GetSize(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothMethods, RoundTripTest,
                         ::testing::Values(RoundTripCase{kMatchByVRUComponent, false},
                                           RoundTripCase{kMatchByCallMatrix, true},
                                           RoundTripCase{kMatchByCallMatrix, false}));

TEST_F(IVRLinkTest, MessagesWithoutDialogIDPassUnchangedAndUnknownDialoguesHaveNoOwner) {
    for (uint32_t method : {kMatchByVRUComponent, kMatchByCallMatrix}) {
        IVRLinkContext context = Context(method);
        std::vector<uint8_t> fail = DialogFail(1, 55);
        const std::vector<uint8_t> before = fail;
        EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, fail), -1);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *ivr, fail), ivr);
        EXPECT_EQ(fail, before);
        std::vector<uint8_t> meters = Message(vxrt::VXRT_METERS, 9);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, meters), wlk);
        EXPECT_EQ(DIDOf(meters), 9);
        std::vector<uint8_t> unknown = Message(vxrt::CONNECT, 424242);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, unknown), nullptr);
        EXPECT_EQ(DIDOf(unknown), 424242);
        // Too short for its dialog id, or for a header at all: nothing is read past the end.
        std::vector<uint8_t> shortMessage = Message(vxrt::CONNECT, 0, 4);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, shortMessage), wlk);
        std::vector<uint8_t> stub(3, 0);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, stub), nullptr);
        EXPECT_EQ(ProcessVXRTMessageOut(context, *wlk, stub), -1);
    }
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
}

TEST_F(IVRLinkTest, ACallEventReportOfNoCallOpensNoDialogueAndCallLessDialoguesAgeOut) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    std::vector<uint8_t> report = Message(vxrt::CALL_EVENT_REPORT, 31);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, report), 31);
    EXPECT_EQ(DIDOf(report), 31);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);

    // Any other message of no call gets a dialogue of its own, which the lingering-dialogue sweep removes.
    const uint64_t start = Now();
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 32);
    const int32_t routerID = ProcessVXRTMessageOut(context, *ivr, request);
    ASSERT_NE(FindDialogID(*block, routerID), nullptr);
    info->SetCurrentTime(start + 3599 * kSecond, 0);
    EXPECT_EQ(DeleteLingeringDialog(*block), 0);
    info->SetCurrentTime(start + 3600 * kSecond, 0);
    EXPECT_EQ(DeleteLingeringDialog(*block), 1);
    EXPECT_EQ(FindDialogID(*block, routerID), nullptr);
}

TEST_F(IVRLinkTest, ADialogFailEndsTheDialogueBothWays) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    Call* ivrCall = IVRCall(21, 5, 7);
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    const int32_t routerID = ProcessVXRTMessageOut(context, *ivr, request);
    EXPECT_EQ(ivrCall->GetRoutingCrossRefID(), routerID);

    std::vector<uint8_t> inbound = DialogFail(2, routerID);
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, inbound), ivr);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(inbound.data() + vxrt::kHeaderSize + 20)), 7);

    std::vector<uint8_t> outbound = DialogFail(2, 7);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, outbound), routerID);
    EXPECT_EQ(ivrCall->GetRoutingCrossRefID(), -1);
    EXPECT_EQ(FindDialogID(*block, routerID), nullptr);
}

TEST_F(IVRLinkTest, CallMatrixMatchingWithoutCallManagerLeavesTheMessage) {
    IVRLinkContext context = Context(kMatchByCallMatrix);
    links.Unlink(*ivr, 0);
    IVRCall(21, 5, 7);
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, request), 7);
    EXPECT_EQ(DIDOf(request), 7);
    EXPECT_TRUE(Traced("AgentPeripheralList empty!"));
}

void Put32(std::vector<uint8_t>& m, size_t bodyOffset, int32_t value) {
    platform::StoreU32(m.data() + vxrt::kHeaderSize + bodyOffset, static_cast<uint32_t>(value));
}
void PutText(std::vector<uint8_t>& m, size_t bodyOffset, const std::string& text) {
    std::memcpy(m.data() + vxrt::kHeaderSize + bodyOffset, text.data(), text.size());
}

class DialogueEventTest : public IVRLinkTest {
  protected:
    void SetUp() override {
        IVRLinkTest::SetUp();
        VRUComponent::SetUpTables(*block);
    }
    // Components the test made: unfiled, forgotten by their calls (which go on) and destroyed.
    void Drop(VRUComponent* component) {
        if (component == nullptr) return;
        if ((component->GetStatus() & VRUComponent::kFiled) != 0) RemoveVRUComponent(*block, component);
        for (Call** slot : {&component->m_WLKCall, &component->m_IVRCall}) {
            Call* call = *slot;
            *slot = nullptr;
            if (ivr_link::VRUComponentOf(call) == component) ivr_link::SetVRUComponent(call, nullptr);
        }
        DestroyObject(component);
    }
};

// The call model reaches the components through the installed links: a lingering component of a call is
// deleted (out of the tables) when another takes its place, and a re-keyed call-manager call re-files its
// component under the new call id.
TEST_F(DialogueEventTest, TheCallModelReachesTheComponentsThroughTheLinks) {
    InstallVRUComponentLinks();
    IVRLinkContext context = Context(kMatchByVRUComponent);
    Call* wlkCall = WLKCall(11, 900);
    std::vector<uint8_t> connect = Message(vxrt::CONNECT, 900, 4000);
    PutText(connect, 352, "5551234");
    Put32(connect, 32, 150001);  // TRTargetID
    VRUComponent* first = ProcessVXRTConnectToWLK(context, *wlk, wlkCall, connect);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetVRUComponents().GetWLKCall(*first), wlkCall);
    EXPECT_EQ(GetVRUComponents().GetPeripheralID(*first), 5000);
    // What the router gave the component, as the call model's traces show it.
    EXPECT_EQ(GetVRUComponents().GetCallingNumber(*first), "4085550100");
    EXPECT_EQ(GetVRUComponents().GetCalledNumber(*first), "8005551212");
    EXPECT_EQ(GetVRUComponents().GetLabel(*first), "5551234");
    EXPECT_EQ(GetVRUComponents().GetTRPeripheralTargetID(*first), 150001);
    StdObject foreign;  // not a component: the defaults
    EXPECT_EQ(GetVRUComponents().GetLabel(foreign), "");
    EXPECT_EQ(GetVRUComponents().GetTRPeripheralTargetID(foreign), -1);
    wlkCall->AssignNewCallID(4321, 0);
    EXPECT_EQ(first->GetWLKCallID(), 4321);
    VRUComponentArray byCall;
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 4321, byCall, VRUComponent::kAtWLK), 1);

    auto* second = new VRUComponent(wlk, Now());
    second->m_WLKCall = wlkCall;
    HashInVRUComponent(*block, second, 0);
    wlkCall->SetVRUComponent(second);  // the first lingers: it goes
    EXPECT_EQ(block->GetVRUComponentList().count, 1);
    EXPECT_EQ(ivr_link::VRUComponentOf(wlkCall), second);
    EXPECT_FALSE(GetVRUComponents().LinksNoCall(*second));
    GetVRUComponents().Delete(*second);  // out of the tables, forgotten by its call
    EXPECT_EQ(block->GetVRUComponentList().count, 0);
    EXPECT_EQ(ivr_link::VRUComponentOf(wlkCall), nullptr);
    VRUComponent third(wlk, Now());
    third.m_IVRCall = wlkCall;
    GetVRUComponents().UnlinkCall(third, *wlkCall);
    EXPECT_TRUE(GetVRUComponents().LinksNoCall(third));
    SetVRUComponents(nullptr);
}

// CONNECT carries the agent skill target id at body offset 52, VRU_CONNECT at 48.
struct ConnectCase {
    int32_t type;
    size_t rtrDate, rtrCID, seq, agent, corr, label;
};

TEST_F(DialogueEventTest, ConnectAndVRUConnectRecordTheDialogueInTheCallsVRUComponent) {
    int32_t callID = 11;
    for (const ConnectCase& c : {ConnectCase{vxrt::CONNECT, 24, 28, 36, 52, 129, 352},
                                 ConnectCase{vxrt::VRU_CONNECT, 24, 28, 36, 48, 52, 272}}) {
        SCOPED_TRACE(c.type);
        IVRLinkContext context = Context(kMatchByVRUComponent);
        Call* wlkCall = WLKCall(callID++, 900);
        wlkCall->SetOriginalANI("6505550199");
        std::vector<uint8_t> m = Message(c.type, 900, 4000);
        Put32(m, c.rtrDate, 150000);
        Put32(m, c.rtrCID, 4242);
        Put32(m, c.seq, 2);
        Put32(m, c.agent, 5150);
        PutText(m, c.corr, "CORR1");
        PutText(m, c.label, "7001");
        VRUComponent* first = ProcessVXRTConnectToWLK(context, *wlk, wlkCall, m);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_WLKCall, wlkCall);
        EXPECT_EQ(ivr_link::VRUComponentOf(wlkCall), first);
        EXPECT_EQ(first->GetRouterCallID(), 4242);
        EXPECT_EQ(first->m_DateOfCall, 150000);
        EXPECT_EQ(first->m_SequenceNumber, 2);
        EXPECT_EQ(first->GetAgentSkillTargetID(), 5150);
        EXPECT_EQ(first->m_CorrelationID, "CORR1");
        EXPECT_EQ(first->GetLabel(), "7001");
        EXPECT_EQ(first->GetDN(), "8005551212");
        EXPECT_EQ(first->GetANI(), "4085550100");
        EXPECT_EQ(first->GetOrigANI(), "6505550199");
        EXPECT_EQ(first->m_RoutingXrefID, 900);
        const uint32_t marks = VRUComponent::kAtWLK | VRUComponent::kFiled | VRUComponent::kWaiting;
        EXPECT_EQ(first->GetStatus() & marks, marks);

        // A later answer for the same call refreshes the same component.
        Put32(m, c.seq, 3);
        EXPECT_EQ(ProcessVXRTConnectToWLK(context, *wlk, wlkCall, m), first);
        EXPECT_EQ(first->m_SequenceNumber, 3);
        VRUComponentArray byAgent;
        EXPECT_EQ(FindVRUComponentsByAgent(*block, 5150, byAgent, VRUComponent::kAtWLK), 1);

        // A component of the call that is not its call-manager side is replaced.
        first->m_WLKCall = nullptr;
        VRUComponent* second = ProcessVXRTConnectToWLK(context, *wlk, wlkCall, m);
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(ivr_link::VRUComponentOf(wlkCall), second);
        EXPECT_EQ(block->GetVRUComponentList().count, 1);
        EXPECT_TRUE(Traced("DELETING VRUComponentObj"));

        // Too short to be a CONNECT: nothing.
        std::vector<uint8_t> stub(6, 0);
        EXPECT_EQ(ProcessVXRTConnectToWLK(context, *wlk, wlkCall, stub), nullptr);
        Drop(second);
    }
}

std::vector<uint8_t> QueueEvent(int32_t did, int32_t event, int16_t numQueued) {
    std::vector<uint8_t> m = Message(vxrt::VRU_QUEUE_EVENT, did, 44 + 4 * 20);
    Put32(m, 16, event);
    Put32(m, 24, 77);  // CallTypeID
    m[vxrt::kHeaderSize + 40] = static_cast<uint8_t>(numQueued);
    m[vxrt::kHeaderSize + 41] = static_cast<uint8_t>(numQueued >> 8);
    for (int i = 0; i < 20; ++i) Put32(m, 44 + 4 * i, 1000 + i);
    return m;
}

// The CTI event types the CTI clients are sent.
struct CtiEventTypes : CtiClientOutput {
    std::vector<uint16_t> types;
    // Record 1 holds 17 floating fields from 244 and a closing word; record 2 ends with the event type.
    void SendToCTIClients(uint8_t, const uint8_t* records, size_t length) override {
        size_t at = 244;
        for (int i = 0; i < 17 && at + 2 <= length; ++i) at += (platform::LoadU16(records + at) + 6u) & ~3u;
        at += 4;
        if (at + 6 <= length) types.push_back(platform::LoadU16(records + at + 4));
    }
};

// The VRU's queue and dequeue reports of the call-manager call reach the CTI clients: a made-up queued event,
// then a private event with the dequeue record.
TEST_F(DialogueEventTest, QueueReportsOfTheCallManagerCallReachTheCTIClients) {
    CtiEventTypes output;
    SetCtiClientOutput(&output);
    IVRLinkContext context = Context(kMatchByVRUComponent);
    Call* wlkCall = WLKCall(11, 900);
    Call* ivrCall = IVRCall(21, 32771, 7);
    auto* component = new VRUComponent(wlk, Now());
    component->m_WLKCall = wlkCall;
    component->m_IVRCall = ivrCall;
    ivr_link::SetVRUComponent(ivrCall, component);
    std::vector<uint8_t> queued = QueueEvent(7, 5, 2);
    EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
    std::vector<uint8_t> dequeued = QueueEvent(7, 6, 1);
    EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, dequeued), 1);
    EXPECT_EQ(output.types, (std::vector<uint16_t>{64, 93}));
    SetCtiClientOutput(nullptr);
    Drop(component);
}

TEST_F(DialogueEventTest, QueueEventsReachTheMatrixOrTheVRUComponent) {
    Call* wlkCall = WLKCall(11, 900);
    Call* ivrCall = IVRCall(21, 32771, 7);
    ivrCall->SetRoutingCrossRefID(900);
    {
        IVRLinkContext context = Context(kMatchByCallMatrix);
        std::vector<uint8_t> queued = QueueEvent(7, 5, 25);  // more points than a matrix keeps
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
        EXPECT_EQ(platform::LoadU32(queued.data() + vxrt::kHeaderSize + 16), 1u);
        CallMatrix* matrix = matrices->FindCallMatrixByTrunk(32771);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->QueueObjects().size(), 20u);
        EXPECT_TRUE(matrix->IsInQueue());
        EXPECT_EQ(ivrCall->GetCallTypeID(), 77);
        // The matrix found the call-manager call by the IVR call's ANI (the one call with a free
        // destination) and took its dialogue.
        EXPECT_EQ(matrix->m_Call, wlkCall);
        EXPECT_EQ(matrix->m_DialogID, 900);
        EXPECT_NE(matrix->m_Status & CallMatrix::kIVRSide1, 0u);

        // The call alerting at its CTI port names the matrix's port and finds the call in queue at the IVR.
        EXPECT_TRUE(ProcessCallAtCTIPort(context, *wlk, wlkCall, "CTIP1", CTIPortEvent::kAlerting));
        EXPECT_EQ(matrices->FindCallMatrixByCTIPort("ctip1"), matrix);
        EXPECT_TRUE(ProcessCallArrivalAtWLK(context, *wlk, wlkCall));

        std::vector<uint8_t> dequeued = QueueEvent(7, 6, 1);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, dequeued), 1);
        EXPECT_EQ(platform::LoadU32(dequeued.data() + vxrt::kHeaderSize + 16), 2u);
        EXPECT_FALSE(matrix->IsInQueue());

        ProcessCallClearedFinalWalk(context, *wlk, wlkCall);
        EXPECT_EQ(matrix->m_Call, nullptr);
        EXPECT_EQ(wlkCall->GetCallTypeID(), 77);  // the IVR call on the trunk handed its context over
        std::vector<uint8_t> unknown = QueueEvent(8, 5, 1);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, unknown), 0);
    }
    {
        IVRLinkContext context = Context(kMatchByVRUComponent);
        std::vector<uint8_t> noComponent = QueueEvent(7, 5, 2);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, noComponent), 0);
        EXPECT_TRUE(Traced("NO MATCH for CID:21"));

        auto* component = new VRUComponent(wlk, Now());
        component->m_WLKCall = wlkCall;
        component->m_IVRCall = ivrCall;
        ivr_link::SetVRUComponent(ivrCall, component);
        std::vector<uint8_t> queued = QueueEvent(7, 5, 2);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
        EXPECT_NE(component->GetStatus() & 0x1u, 0u);
        std::vector<uint8_t> ended = QueueEvent(7, 3, 0);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, ended), 1);
        EXPECT_EQ(component->GetStatus() & 0x3u, 0x2u);
        component->m_WLKCall = nullptr;
        std::vector<uint8_t> lost = QueueEvent(7, 5, 2);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, lost), 0);
        EXPECT_TRUE(Traced("No WLK Call VRUComponentObj"));
        Drop(component);
    }
}

// A queue report that comes before the call-manager call is known waits on the matrix and is made when the
// call is set; a dequeue before then ends the wait. A matrix that takes another call lets the first one go.
TEST_F(DialogueEventTest, AQueueReportWaitsForTheCallManagerCallAndAReplacedCallIsLetGo) {
    CtiEventTypes output;
    SetCtiClientOutput(&output);
    IVRLinkContext context = Context(kMatchByCallMatrix);
    IVRCall(21, 32771, 7);
    std::vector<uint8_t> queued = QueueEvent(7, 5, 2);
    EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
    CallMatrix* matrix = matrices->FindCallMatrixByTrunk(32771);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->m_Call, nullptr);
    EXPECT_TRUE(Traced("UNKNOWN WLKCALL"));
    EXPECT_NE(matrix->m_Status & CallMatrix::kQueueReportPending, 0u);

    Call* first = WLKCall(11, 900);
    matrix->SetCall(first);
    EXPECT_EQ(output.types, (std::vector<uint16_t>{64}));  // the report's queued event, made now
    EXPECT_EQ(matrix->m_Status & CallMatrix::kQueueReportPending, 0u);
    EXPECT_EQ(matrix->m_DialogID, 900);
    EXPECT_NE(first->GetReferenceHolders() & kHolderCallMatrix, 0u);
    const int32_t held = first->GetReferenceCount();

    // Another call: the first one's matrix reference goes at once, the new call holds it.
    Call* second = WLKCall(12);
    matrix->SetCall(second);
    EXPECT_EQ(first->GetReferenceHolders() & kHolderCallMatrix, 0u);
    EXPECT_EQ(first->GetReferenceCount(), held - 1);
    EXPECT_NE(second->GetReferenceHolders() & kHolderCallMatrix, 0u);
    EXPECT_EQ(output.types, (std::vector<uint16_t>{64}));  // the report was made once

    // Queued and dequeued again before a call is known: nothing is left to report.
    matrix->SetCall(nullptr);
    std::vector<uint8_t> again = QueueEvent(7, 5, 1);
    EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, again), 1);
    std::vector<uint8_t> dequeued = QueueEvent(7, 6, 1);
    EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, dequeued), 1);
    EXPECT_TRUE(Traced("ReportDeQueueEvent(PID=5000): CallMatrixObj="));
    EXPECT_EQ(matrix->m_Status & (CallMatrix::kQueueReportPending | CallMatrix::kInQueue), 0u);
    matrix->SetCall(second);
    EXPECT_EQ(output.types, (std::vector<uint16_t>{64}));
    SetCtiClientOutput(nullptr);
}

// The search for the call-manager call of an IVR call: a single call of the ANI already connected elsewhere
// is not taken; a port entry without trunk that holds a call of the ANI gives it, whatever its destination;
// two such entries give no match unless one of them is paired by CTI port with an entry that has a trunk.
TEST_F(DialogueEventTest, TheCallManagerCallOfAnIVRCallIsFoundByItsANIAndTheEntries) {
    IVRLinkContext context = Context(kMatchByCallMatrix);
    Call* ivrCall = IVRCall(21, 32771, 7);
    CallMatrix* trunk = matrices->AddCallMatrix(32771, Now());
    Call* connected = WLKCall(11);
    CSTAConnectionRecord destination{};
    MakeConnectionIDRecord(&destination, 11, "2001");
    connected->GetDestinationConnection().SetConnectionID(&destination);
    EXPECT_EQ(ivr_link::FindWLKCallAppearance(*matrices, *trunk, ivr), nullptr);
    EXPECT_TRUE(Traced("ALREADY CONNECTED (deviceID=2001 devType="));

    // A port entry without trunk holds it: taken with bit 0x2.
    CallMatrix* port = matrices->AddCallMatrix(std::string("CTIP1"), Now());
    port->SetCall(connected);
    EXPECT_EQ(ivr_link::FindWLKCallAppearance(*matrices, *trunk, ivr), connected);
    EXPECT_NE(trunk->m_Status & CallMatrix::kIVRSide1, 0u);
    trunk->SetCall(nullptr);
    trunk->m_Status = 0;

    // A second port entry of another call of the ANI: no match.
    Call* other = WLKCall(12);
    CallMatrix* port2 = matrices->AddCallMatrix(std::string("CTIP2"), Now());
    port2->SetCall(other);
    EXPECT_EQ(ivr_link::FindWLKCallAppearance(*matrices, *trunk, ivr), nullptr);
    EXPECT_TRUE(Traced("Multiple WLKCALLs ANI=4085550100"));
    // ... unless a trunk entry of the ANI names one of their ports.
    CallMatrix* trunk2 = matrices->AddCallMatrix(32772, Now());
    trunk2->SetCall(other);
    matrices->SetCTIPort(*trunk2, "CTIP2");
    EXPECT_EQ(ivr_link::FindWLKCallAppearance(*matrices, *trunk, ivr), other);
    EXPECT_TRUE(Traced("IN CallMatrixObj="));
    for (CallMatrix* m : {trunk, port, port2, trunk2}) m->SetCall(nullptr);
    (void)ivrCall;
    (void)context;
}

// The operator's listing of matrices: a port entry without trunk prints its trunk columns as 0, a trunk
// entry without port prints the port as a quoted empty pair; the age runs in hours, minutes and seconds.
TEST_F(DialogueEventTest, TheMatrixListingLinesUpPortCallTrunkAgeAndFlags) {
    std::string text;
    CallMatrix::DumpHeader(text);
    EXPECT_EQ(
        text,
        "  CTIPort         CallObj(ID)        TrunkGrp       Trunk#        TrunkObj     IVRPeripheral        "
        " "
        "Age         Flags\n"
        "-----------   --------------------   --------   --------------   ----------   ----------------   "
        "-----------   ----------\n");
    CallMatrix* port = matrices->AddCallMatrix("CTIP1", Now());
    Call* call = WLKCall(11);
    port->SetCall(call);
    port->m_Status = 0x3;
    Call* ivrCall = IVRCall(21, 32771, 7);
    CallMatrix* trunk = matrices->AddCallMatrix(32771, Now());
    const uint64_t later = Now() + 3725ull * 10000000ull;
    char expected[512];
    text.clear();
    port->Dump(text, later);
    std::snprintf(
        expected, sizeof expected,
        "      CTIP1   0x%08x(00000011)   00000000   00000000(0000)   0x00000000   0x00000000(0000)   "
        "00001:02:05   0x00000003\n",
        ivr_link::Address(call));
    EXPECT_EQ(text, expected);
    text.clear();
    trunk->Dump(text, later);
    Trunk* ivrTrunk = ivr->FindTrunkByPeripheralNumber(32771);
    ASSERT_NE(ivrTrunk, nullptr);
    (void)ivrCall;
    // The trunk is the IVR's, not the call manager's: the call manager's listing finds no trunk object.
    std::snprintf(
        expected, sizeof expected,
        "         \"\"   0x00000000(00000000)   00000001   00032771(0003)   0x00000000   0x00000000(0000)   "
        "00001:02:05   0x00000000\n");
    EXPECT_EQ(text, expected);
    port->SetCall(nullptr);
}

TEST_F(DialogueEventTest, AnIVRCallArrivalMakesTheTrunkMatrixOfEveryCallManager) {
    IVRLinkContext context = Context(kMatchByCallMatrix);
    Call* ivrCall = IVRCall(21, 32771, 7);
    ProcessCallArrivalAtIVR(context, *ivr, ivrCall);
    EXPECT_NE(matrices->FindCallMatrixByTrunk(32771), nullptr);
    links.Unlink(*ivr, 0);
    ProcessCallArrivalAtIVR(context, *ivr, ivrCall);
    EXPECT_TRUE(Traced("NO WLK peripheral"));
    EXPECT_EQ(FindCallMatrixByDialogID(context, *ivr, 7), nullptr);
}

TEST_F(DialogueEventTest, RequestInstructionAndRunScriptUseTheDialoguesMatrix) {
    IVRLinkContext context = Context(kMatchByCallMatrix);
    Call* wlkCall = WLKCall(11, 900);
    wlkCall->SetCorrelationID("CORR-42");
    wlkCall->SetEventSelector(0x20);
    wlkCall->SetANI("4155550000");  // not the caller's ANI: the matrix cannot find it on its own
    Call* ivrCall = IVRCall(21, 32771, 7);

    // No call-manager call on the trunk's matrix yet: the request stays as it is.
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7, 200);
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, request), 1);
    EXPECT_EQ(request[vxrt::kHeaderSize + 20], 0);
    // No call of the caller's ANI at all, on an entry not merged yet: nothing to trace.
    EXPECT_FALSE(Traced("Multiple WLKCALLs"));
    CallMatrix* trunk = matrices->FindCallMatrixByTrunk(32771);
    ASSERT_NE(trunk, nullptr);
    trunk->SetCall(wlkCall);
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, request), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + vxrt::kHeaderSize + 20)), "CORR-42");
    EXPECT_EQ(wlkCall->GetEventSelector(), 0);
    std::vector<uint8_t> unknown = Message(vxrt::REQUEST_INSTRUCTION, 8, 200);
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, unknown), 0);

    // RUN_SCRIPT: the port entry of the call folds into the trunk's; the IVR call takes the call type.
    CallMatrix* port = matrices->AddCallMatrix(std::string("CTIP1"), Now());
    port->SetCall(wlkCall);
    std::vector<uint8_t> script = Message(vxrt::RUN_SCRIPT, 7, 64);
    Put32(script, 32, 55);
    EXPECT_EQ(ProcessVXRTRunScriptToIVR(context, *ivr, script), 1);
    EXPECT_EQ(trunk->m_CTIPort, "CTIP1");
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP1"), trunk);
    EXPECT_EQ(ivrCall->GetCallTypeID(), 55);
    std::vector<uint8_t> shortScript = Message(vxrt::RUN_SCRIPT, 7, 12);  // no CallTypeID: unchanged
    EXPECT_EQ(ProcessVXRTRunScriptToIVR(context, *ivr, shortScript), 1);
    EXPECT_EQ(ivrCall->GetCallTypeID(), 55);
}

TEST_F(DialogueEventTest, QueueServiceAndClearingsKeepTheCallsAndDialoguesCurrent) {
    Call* wlkCall = WLKCall(11, 900);
    wlkCall->SetANI("4155550000");
    Call* ivrCall = IVRCall(21, 32771, 7);
    std::vector<uint8_t> service = Message(vxrt::VRU_QUEUE_SERVICE, 7, 64);
    Put32(service, 16, 150001);
    Put32(service, 20, 4243);
    Put32(service, 24, 3);

    IVRLinkContext byMatrix = Context(kMatchByCallMatrix);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byMatrix, *ivr, service), 1);
    EXPECT_EQ(ivrCall->GetRouterCallKey(), (RouterCallKey{150001, 4243}));
    EXPECT_EQ(ivrCall->GetRouterCallKeySequenceNumber(), 3);

    // Default matching: the IVR call's component is re-keyed and filed again, at the IVR.
    IVRLinkContext byComponent = Context(kMatchByVRUComponent);
    auto* component = new VRUComponent(wlk, Now());
    component->SetRouterCallID(block, 4242);
    component->m_IVRCall = ivrCall;
    ivr_link::SetVRUComponent(ivrCall, component);
    HashInVRUComponent(*block, component, 0);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byComponent, *ivr, service), 1);
    EXPECT_EQ(component->GetRouterCallID(), 4243);
    EXPECT_EQ(component->m_SequenceNumber, 3);
    EXPECT_NE(component->GetStatus() & (VRUComponent::kFiled | VRUComponent::kAtIVR), 0u);
    VRUComponentArray byRouterCall;
    EXPECT_EQ(FindVRUComponentsByRouterCallID(*block, 4243, byRouterCall, VRUComponent::kAtIVR), 1);
    std::vector<uint8_t> unknown = Message(vxrt::VRU_QUEUE_SERVICE, 8, 64);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byComponent, *ivr, unknown), 0);
    Drop(component);

    // The call manager's connection at the port clears: the matrix lets the call go.
    CallMatrix* trunk = matrices->FindCallMatrixByTrunk(32771);
    ASSERT_NE(trunk, nullptr);
    matrices->SetCTIPort(*trunk, "CTIP1");
    trunk->SetCall(wlkCall);
    ProcessCallConnectionClearedAtCTIPort(byMatrix, *wlk, "ctip1", ivr);
    EXPECT_EQ(trunk->m_Call, nullptr);
    EXPECT_TRUE(Traced("CONN CLEARED CTIPort=ctip1"));
    // Without a named IVR the call manager's IVRs are asked for the call on the trunk, whose context (its
    // call type among it) the call-manager call takes.
    trunk->SetCall(wlkCall);
    ivrCall->SetCallTypeID(56);
    ProcessCallConnectionClearedAtCTIPort(byMatrix, *wlk, "CTIP1", nullptr);
    EXPECT_EQ(trunk->m_Call, nullptr);
    EXPECT_EQ(wlkCall->GetCallTypeID(), 56);

    // The IVR's trunk loses its call: the dialogue of the matrix goes with it.
    trunk->SetCall(wlkCall);
    trunk->m_DialogID = AddDialogID(*block, ivr, GetNextDialogID(*block), 7)->m_DialogID;
    ProcessCallClearedOnTrunk(byMatrix, *ivr, 32771);
    EXPECT_EQ(trunk->m_DialogID, -1);
    EXPECT_EQ(trunk->m_Call, nullptr);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
    ProcessCallClearedOnTrunk(byMatrix, *ivr, 99);
    EXPECT_TRUE(Traced("ProcessCallClearedOnTrunk(IVRPID=5001): CALL NOT FOUND Trk#=99 PID=5000"));
}

// CONNECT for the IVR: the caller goes to an agent of the call manager. An empty label becomes the agent's
// extension under both methods; the default matching records the dialogue in the IVR call's VRU component
// and hands the message's variables to the call-manager call.
TEST_F(DialogueEventTest, AConnectForTheIVRSendsTheCallerToTheCallManagersAgent) {
    Agent* agent = PeripheralAgents::Of(*wlk).AddAgent("A77", 5150, true);
    ASSERT_NE(agent, nullptr);
    agent->SetExtensionNumber("2001", nullptr);
    Call* wlkCall = WLKCall(11, 900);
    Call* ivrCall = IVRCall(21, 32771, 7);
    auto connect = [](int32_t did, int32_t agentID, const std::string& label) {
        std::vector<uint8_t> m = Message(vxrt::CONNECT, did, 4000);
        Put32(m, 24, 150002);  // RtrDate
        Put32(m, 28, 4244);    // RtrCID
        Put32(m, 36, 4);       // RCKSeq#
        Put32(m, 52, agentID);
        PutText(m, 352, label);
        PutText(m, 832, "pv-one");
        return m;
    };
    auto labelOf = [](const std::vector<uint8_t>& m) {
        return std::string(reinterpret_cast<const char*>(m.data() + vxrt::kHeaderSize + 352));
    };

    IVRLinkContext byComponent = Context(kMatchByVRUComponent);
    std::vector<uint8_t> unknownTarget = connect(7, 9999, "9999");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byComponent, *ivr, unknownTarget), 0);
    EXPECT_TRUE(Traced("CONNECT message IGNORED target NOT CONFIGURED"));

    // Another caller waiting at the IVR for the same agent is given up.
    auto* waiting = new VRUComponent(wlk, Now());
    waiting->SetAgentSkillTargetID(block, 5150);
    waiting->SetStatusBits(VRUComponent::kAtIVR);
    HashInVRUComponent(*block, waiting, 0);
    // The caller's component came with the CONNECT at the call manager.
    auto* component = new VRUComponent(wlk, Now());
    component->SetRouterCallID(block, 4242);
    component->m_WLKCall = wlkCall;
    component->m_IVRCall = ivrCall;
    ivr_link::SetVRUComponent(ivrCall, component);
    std::vector<uint8_t> m = connect(7, 5150, "");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byComponent, *ivr, m), 1);
    EXPECT_TRUE(Traced("Dropping VRUComponentObj"));
    EXPECT_EQ(labelOf(m), "2001");
    EXPECT_EQ(component->GetRouterCallID(), 4244);
    EXPECT_EQ(component->m_DateOfCall, 150002);
    EXPECT_EQ(component->m_SequenceNumber, 4);
    EXPECT_EQ(component->GetAgentSkillTargetID(), 5150);
    const uint32_t marks = VRUComponent::kAtIVR | VRUComponent::kFiled | VRUComponent::kWaiting;
    EXPECT_EQ(component->GetStatus() & marks, marks);
    EXPECT_EQ(std::string(ivrCall->GetPeripheralVariable(0)), "pv-one");
    EXPECT_EQ(std::string(wlkCall->GetPeripheralVariable(0)), "pv-one");
    EXPECT_TRUE(Traced("awaits agent treatment"));
    Drop(component);
    std::vector<uint8_t> noCall = connect(8, 5150, "");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byComponent, *ivr, noCall), 0);
    EXPECT_TRUE(Traced("NO CALL with DID=8"));

    IVRLinkContext byMatrix = Context(kMatchByCallMatrix);
    std::vector<uint8_t> viaMatrix = connect(7, 5150, "");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byMatrix, *ivr, viaMatrix), 1);
    EXPECT_EQ(labelOf(viaMatrix), "2001");
    std::vector<uint8_t> noAgent = connect(7, 77, "");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byMatrix, *ivr, noAgent), 1);
    EXPECT_EQ(labelOf(noAgent), "");
    EXPECT_TRUE(Traced("No agent found with STID:77."));
    std::vector<uint8_t> noMatrix = connect(8, 5150, "");
    EXPECT_EQ(ProcessVXRTConnectToIVR(byMatrix, *ivr, noMatrix), 0);
    EXPECT_TRUE(Traced("NO CallMatrix for DID=8"));
    PeripheralAgents::Of(*wlk).RemoveAgent("A77");
}

// A CONNECT whose dialogue's matrix has no call-manager call yet: the router's pre-routed call of the key
// (voice MRD) is linked to the IVR call on the trunk, which then awaits its call-manager call; a key without
// a pre-routed call is traced as not found.
TEST_F(DialogueEventTest, AKeyWithoutCallManagerCallFindsItsPreRoutedCall) {
    InstallPeripheralStatistics();
    InstallPreRoutedCallLists();
    IVRLinkContext context = Context(kMatchByCallMatrix);
    WLKCall(11, 900)->SetANI("4155550000");  // not the caller's ANI: the matrix finds no call
    Call* ivrCall = IVRCall(21, 32771, 7);
    auto connect = [](int32_t rtrCID) {
        std::vector<uint8_t> m = Message(vxrt::CONNECT, 7, 4000);
        Put32(m, 24, 150002);  // RtrDate
        Put32(m, 28, rtrCID);  // RtrCID
        return m;
    };
    auto* pre = new QVOPreRoutedCall(0);
    pre->Register();
    pre->SetRouterCallKey(150002, 4244, 3);
    pre_routed_lists::Add(*wlk, 1, *pre);

    std::vector<uint8_t> other = connect(4245);
    ProcessVXRTConnectToIVR(context, *ivr, other);
    EXPECT_TRUE(Traced("CIDRCK(RtrDate=150002,RtrCID=4245) NOT FOUND"));
    EXPECT_FALSE(ivrCall->IsAwaitingWLKCall());
    std::vector<uint8_t> m = connect(4244);
    ProcessVXRTConnectToIVR(context, *ivr, m);
    EXPECT_TRUE(Traced("PRECALL PENDING IVR(CID=21"));
    EXPECT_TRUE(ivrCall->IsAwaitingWLKCall());
    EXPECT_EQ(pre->GetIVRCall(), ivrCall);

    pre->SetIVRCall(nullptr);
    EXPECT_TRUE(pre_routed_lists::Remove(*wlk, 1, *pre));
    DestroyObject(pre);
    SetPreRoutedCallLists(nullptr);
    peripheral_statistics::ForgetAll();
    UninstallPeripheralStatistics();
}

// A CONNECT for the IVR empties the whisper announcement of its ECC before the call-manager call takes it,
// unless that call is CTI-aware; the other variables stay.
TEST_F(DialogueEventTest, AConnectForTheIVREmptiesTheWhisperOfAPlainCallManagerCall) {
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(5, "user.whisper", 40, 0, 0), 0);
    ASSERT_EQ(ecc::ECCConfigManagement::AddVariable(6, "user.account", 40, 0, 0), 0);
    IVRLinkContext context = Context(kMatchByVRUComponent);
    PeripheralAgents::Of(*wlk).AddAgent("A77", 5150, true);
    auto scalarsOf = [](const std::vector<uint8_t>& m) {
        const int32_t length = static_cast<int32_t>(platform::LoadU32(m.data() + vxrt::kHeaderSize + 1332));
        ecc::ParseBindataBase parser;
        ecc::ScalarList scalars;
        ecc::ArrayList arrays;
        parser.ParseECCBindata(m.data() + vxrt::kHeaderSize + 1336, length, scalars, arrays);
        std::map<int32_t, std::string> out;
        for (const auto& scalar : scalars) out[scalar.ExpandedCallVariableID] = scalar.value;
        return out;
    };
    struct Updates : CallCtiNotices {
        std::vector<int32_t> callIDs;
        void SendCallDataUpdate(Call& call, int32_t, int32_t) override {
            callIDs.push_back(call.GetCallID());
        }
    } updates;
    SetCallCtiNotices(&updates);
    for (bool ctiAware : {false, true}) {
        SCOPED_TRACE(ctiAware);
        Call* wlkCall = WLKCall(ctiAware ? 12 : 11, 900);
        if (ctiAware) wlkCall->SetCTIAware();
        Call* ivrCall = IVRCall(ctiAware ? 22 : 21, -1, 7 + (ctiAware ? 1 : 0));
        updates.callIDs.clear();
        auto* component = new VRUComponent(wlk, Now());
        component->m_WLKCall = wlkCall;
        component->m_IVRCall = ivrCall;
        ivr_link::SetVRUComponent(ivrCall, component);
        std::vector<uint8_t> m = Message(vxrt::CONNECT, 7 + (ctiAware ? 1 : 0), 4000);
        Put32(m, 52, 5150);
        PutText(m, 352, "7001");
        uint8_t image[ecc::kMaxBindataSize];
        int32_t size = 0;
        ecc::BuildECCBindata({{5, "hello agent"}, {6, "A-1"}}, {}, image, size);
        Put32(m, 1332, size);
        std::memcpy(m.data() + vxrt::kHeaderSize + 1336, image, static_cast<size_t>(size));
        PutText(m, 832, "pv-one");
        ASSERT_EQ(ProcessVXRTConnectToIVR(context, *ivr, m), 1);
        const std::map<int32_t, std::string> got = scalarsOf(m);
        EXPECT_EQ(got.at(5), ctiAware ? "hello agent" : "");
        EXPECT_EQ(got.at(6), "A-1");
        // The IVR call takes the router's data and hands its call data to the call manager's call; both
        // calls' clients hear of it, the IVR call's first.
        EXPECT_STREQ(ivrCall->GetPeripheralVariable(0), "pv-one");
        EXPECT_STREQ(wlkCall->GetPeripheralVariable(0), "pv-one");
        EXPECT_EQ(updates.callIDs, (std::vector<int32_t>{ivrCall->GetCallID(), wlkCall->GetCallID()}));
        Drop(component);
    }
    SetCallCtiNotices(nullptr);
    PeripheralAgents::Of(*wlk).RemoveAgent("A77");
    ecc::ECCConfigManagement::DeleteAllVariables();
}

// The node's relay on a KQ of client type 51: the IVR's QTF and the router meet through it.
class DeliveryTest : public DialogueEventTest {
  protected:
    void SetUp() override {
        DialogueEventTest::SetUp();
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_TRUE(ivr->SetQTFCtrlBlock(qtf.get()));
        Peripheral::SetQtfSink(&sink);
        env.settings.KQClientType = 51;
        InstallVXRTDialogueRelay();
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>&) { router.push_back(type); });
    }
    void TearDown() override {
        SetVXRTRouterSink(nullptr);
        SetVXRTDialogueRelay(nullptr);
        Peripheral::SetQtfSink(nullptr);
        ResetNodeCallMatrices();
        DialogueEventTest::TearDown();
        qtf.reset();
    }
    // The VXRT types sent to the IVR's QTF.
    std::vector<int32_t> ToIVR() const {
        std::vector<int32_t> types;
        for (const auto& m : sink.sent) {
            if (m.type == qtf_requests::QTF_VXRT_MESSAGE) types.push_back(m.Word(qtf_requests::kVXRTType));
        }
        return types;
    }
    std::unique_ptr<QTFCtrlBlock> qtf;
    peripheral_test::RecordingSink sink;
    std::vector<int32_t> router;
};

TEST_F(DeliveryTest, TheRoutersMessagesReachTheIVRsQTFOrAreSeenOnTheirWayToTheCallManager) {
    Call* wlkCall = WLKCall(11);
    ASSERT_NE(RoutingOf(*wlk).Client().AddRoutedCall(100, nullptr, 11, true), nullptr);
    // A CONNECT of the call manager's pending request: the call's VRU component records the dialogue, and
    // the call manager's routing client takes the message.
    std::vector<uint8_t> connect = Message(vxrt::CONNECT, 100, 4000);
    Put32(connect, 52, 5150);
    EXPECT_FALSE(GetVXRTDialogueRelay().Deliver(*wlk, connect));
    VRUComponent* component = ivr_link::VRUComponentOf(wlkCall);
    ASSERT_NE(component, nullptr);
    EXPECT_NE(component->GetStatus() & VRUComponent::kAtWLK, 0u);
    // The router halts the call manager's routing client: its IVRs hear it too.
    auto halt = vxrt::NewVXRTMessage(vxrt::HALT_RC_REQ);
    std::vector<uint8_t> haltBytes(halt->GetBuffer(),
                                   halt->GetBuffer() + vxrt::kHeaderSize + halt->GetFixedLength());
    EXPECT_FALSE(GetVXRTDialogueRelay().Deliver(*wlk, haltBytes));
    // A message of an IVR dialogue is the IVR's: applied there and sent to its QTF.
    Call* ivrCall = IVRCall(21, 32771, 7);
    std::vector<uint8_t> service = Message(vxrt::VRU_QUEUE_SERVICE, 7, 4000);
    Put32(service, 20, 4243);
    EXPECT_TRUE(GetVXRTDialogueRelay().Deliver(*ivr, service));
    EXPECT_EQ(ivrCall->GetRouterCallKey().callID, 4243);
    EXPECT_EQ(ToIVR(), (std::vector<int32_t>{vxrt::HALT_RC_REQ, vxrt::VRU_QUEUE_SERVICE}));
    Drop(component);
}

TEST_F(DeliveryTest, AFullSizeConnectReachesTheIVRsQTFWhole) {
    // The largest body a VXRT message has (4000 bytes, a CONNECT's) fills the QTF frame to its last byte.
    std::vector<uint8_t> connect = Message(vxrt::CONNECT, 9, vxrt::kMaxBodySize);
    for (size_t i = 0; i < 8; ++i) connect[connect.size() - 8 + i] = static_cast<uint8_t>(0xF1 + i);
    EXPECT_TRUE(GetVXRTDialogueRelay().Deliver(*ivr, connect));
    ASSERT_EQ(sink.sent.size(), 1u);
    const std::vector<uint8_t>& frame = sink.sent[0].body;
    ASSERT_EQ(frame.size(), qtf_requests::kVXRTMessageSize);
    EXPECT_EQ(sink.sent[0].Word(0), 5001);
    EXPECT_EQ(sink.sent[0].Word(qtf_requests::kVXRTType), vxrt::CONNECT);
    EXPECT_EQ(sink.sent[0].Word(8), 0);
    EXPECT_TRUE(std::equal(connect.begin() + vxrt::kHeaderSize, connect.end(),
                           frame.begin() + qtf_requests::kVXRTContent));
    EXPECT_EQ(frame.back(), 0xF8);

    // A message longer than any VXRT body is refused whole and traced, never cut.
    sink.sent.clear();
    std::vector<uint8_t> oversized = Message(vxrt::CONNECT, 9, vxrt::kMaxBodySize + 4);
    ivr->SendQTFVXRTMessage(vxrt::CONNECT, oversized.data(), oversized.size());
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(
        Traced("VXRT message type 8 of 4012 bytes does not fit a QTF message (body at most 4000 "
               "bytes) on PID:5001: not sent"));
}

// The ends of calls tell the router that their IVR dialogue ended, with the router's own dialog id.
class CallEndTest : public DialogueEventTest {
  protected:
    void SetUp() override {
        DialogueEventTest::SetUp();
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>&) { router.push_back(type); });
    }
    void TearDown() override {
        SetVXRTRouterSink(nullptr);
        DialogueEventTest::TearDown();
    }
    int32_t Dialogue(PeripheralBase& owner, int32_t replaced) {
        return AddDialogID(*block, &owner, GetNextDialogID(*block), replaced)->m_DialogID;
    }
    std::vector<int32_t> router;
};

TEST_F(CallEndTest, AnAbruptEndReportsTheIVRDialogueUnderBothMethods) {
    // Call-matrix matching: the dialogue of the matrix of the call's trunk on the trunk's own peripheral.
    IVRLinkContext byMatrix = Context(kMatchByCallMatrix);
    auto* port = new Trunk(TrunkRow(73, 32771), wlk);
    ASSERT_TRUE(wlk->GetTables().HashInTrunk(port));
    Call* ivrCall = IVRCall(21, -1, 7);
    ivrCall->SetTrunk(port, 0);
    port->SetCall(ivrCall);
    // The IVR's call on its port is found on the call manager's CTI port group.
    EXPECT_EQ(ivr_link::FindCallOnTrunk(*ivr, 32771), ivrCall);
    EXPECT_EQ(ivr_link::FindCallOnTrunk(*ivr, 32772), nullptr);
    CallMatrix* matrix = matrices->AddCallMatrix(32771, Now());
    const int32_t did = Dialogue(*ivr, 7);
    matrix->m_DialogID = did;
    EXPECT_EQ(AbnormalCallTermination(byMatrix, *ivrCall), 1);
    EXPECT_EQ(router, (std::vector<int32_t>{vxrt::CALL_EVENT_REPORT}));
    EXPECT_EQ(FindDialogID(*block, did), nullptr);
    EXPECT_EQ(matrix->m_DialogID, -1);
    EXPECT_EQ(AbnormalCallTermination(byMatrix, *ivrCall), 0);  // reported once
    EXPECT_TRUE(
        Traced("AbnormalCallTermination.2 - !INFORM! - CID:21 on PID:5001 ended abruptly (no dialog id)."));
    Call* noTrunk = IVRCall(22, -1, 8);
    EXPECT_EQ(AbnormalCallTermination(byMatrix, *noTrunk), 0);
    EXPECT_TRUE(
        Traced("AbnormalCallTermination.1 - !INFORM! - CID:22 on PID:5001 ended abruptly (no trunk)."));

    // Default matching: the call's routing cross-reference id through its routing-client peripheral.
    IVRLinkContext byComponent = Context(kMatchByVRUComponent);
    router.clear();
    Call* routed = IVRCall(23, -1, 9);
    routed->SetRoutingCrossRefID(Dialogue(*ivr, 9));
    routed->SetRCPeripheral(wlk);
    EXPECT_EQ(AbnormalCallTermination(byComponent, *routed), 1);
    EXPECT_EQ(router, (std::vector<int32_t>{vxrt::CALL_EVENT_REPORT}));
    EXPECT_EQ(AbnormalCallTermination(byComponent, *noTrunk), 0);
    EXPECT_TRUE(Traced("AbnormalCallTermination.3"));

    // The call-manager call whose clearing waited for this IVR call takes its context and is cleared now,
    // with the cause its event cause gives.
    Call* waiting = WLKCall(11);
    waiting->SetClearDelayed();
    waiting->SetEventCause(1058);
    Call* ending = IVRCall(24, -1, 10);
    ending->SetCallTypeID(57);
    auto* component = new VRUComponent(wlk, Now());
    component->m_WLKCall = waiting;
    component->m_IVRCall = ending;
    ivr_link::SetVRUComponent(ending, component);
    AbnormalCallTermination(byComponent, *ending);
    // Cleared for good, the call went back to its pool.
    EXPECT_EQ(wlk->Calls().FindCall(11), nullptr);
    EXPECT_EQ(waiting->GetCallID(), -1);
    Drop(component);
}

// The cause of clearing the call-manager call whose IVR call ended: by its event cause, else its
// ring-no-answer reason; 1060 (or reason 9) depends on whether the IVR call was connected.
TEST_F(CallEndTest, TheDelayedClearingOfTheCallManagerCallTakesItsCause) {
    struct Case {
        int32_t eventCause, rnaReason, endingState, cause;
    };
    Call* wlkCall = WLKCall(11);
    Call* ending = IVRCall(21, -1, 7);
    for (const Case& c :
         {Case{1058, -1, 0, 54}, Case{-1, 8, 0, 55}, Case{1060, -1, 3, 54}, Case{1060, -1, 2, 56},
          Case{-1, 9, 3, 54}, Case{1061, -1, 0, 57}, Case{-1, 10, 0, 58}, Case{1000, 3, 0, -1}}) {
        SCOPED_TRACE(c.eventCause);
        wlkCall->SetEventCause(c.eventCause);
        wlkCall->SetRNAReasonCodeReceived(c.rnaReason);
        ending->SetState(c.endingState);
        EXPECT_EQ(ClearingCauseOf(*wlkCall, *ending), c.cause);
    }
}

TEST_F(CallEndTest, TheFinalClearingReportsTheDialogueOnlyWhenTheRouterAskedForIt) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    Call* wlkCall = WLKCall(11);
    wlkCall->SetRoutingCrossRefID(Dialogue(*wlk, 100));
    ProcessCallClearedFinalWalk(context, *wlk, wlkCall);  // no event selector bit 0x20
    EXPECT_TRUE(router.empty());
    wlkCall->SetEventSelector(0x20);
    wlkCall->SetVXRTServiceType(4);
    ProcessCallClearedFinalWalk(context, *wlk, wlkCall);
    wlkCall->SetVXRTServiceType(0);
    wlkCall->SetNewTransaction(3);
    ProcessCallClearedFinalWalk(context, *wlk, wlkCall);
    EXPECT_TRUE(router.empty());
    wlkCall->SetNewTransaction(1);
    ProcessCallClearedFinalWalk(context, *ivr, wlkCall);  // not a call manager
    EXPECT_TRUE(router.empty());
    ProcessCallClearedFinalWalk(context, *wlk, wlkCall);
    EXPECT_EQ(router, (std::vector<int32_t>{vxrt::CALL_EVENT_REPORT}));
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
}

// The call end reaches the links through the installed IVRCallManagers.
TEST_F(CallEndTest, TheNodesCallEndReachesTheLinks) {
    InstallIVRCallManagers();
    Call* wlkCall = WLKCall(11);
    wlkCall->SetRoutingCrossRefID(Dialogue(*wlk, 100));
    wlkCall->SetEventSelector(0x20);
    GetIVRCallManagers().CallClearedFinalWalk(*wlkCall);
    Call* ivrCall = IVRCall(21, -1, 7);
    ivrCall->SetRoutingCrossRefID(Dialogue(*ivr, 7));
    ivrCall->SetRCPeripheral(wlk);
    GetIVRCallManagers().AbnormalCallTermination(*ivrCall);
    EXPECT_EQ(router, (std::vector<int32_t>{vxrt::CALL_EVENT_REPORT, vxrt::CALL_EVENT_REPORT}));
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
    ResetNodeCallMatrices();
    SetIVRCallManagers(nullptr);
}

// The CSTA handlers' steps at CTI ports and IVR ports reach the node's matrices and components.
TEST_F(CallEndTest, TheNodesCallPortsReachTheMatricesAndComponents) {
    InstallIVRCallManagers();
    info->GetGlobalObject()->SetMethodForMatchingCalls(0x2222);
    Call* wlkCall = WLKCall(11);
    IVRCallPorts& ports = GetIVRCallPorts();
    EXPECT_FALSE(ports.CallAtCTIPort(*wlk, *wlkCall, "CTIP1", CallPortEvent::kAlerting));
    CallMatrix* matrix = NodeCallMatrices(*wlk)->FindCallMatrixByCTIPort("CTIP1");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->m_Call, wlkCall);
    matrix->m_Status |= CallMatrix::kInQueue;
    EXPECT_TRUE(ports.CallArrivalAtWLK(*wlk, *wlkCall, "RP1"));
    ports.ConnectionClearedAtCTIPort(*wlk, "ctip1");
    EXPECT_EQ(matrix->m_Call, nullptr);

    info->GetGlobalObject()->SetMethodForMatchingCalls(0x1111);
    Call* ivrCall = IVRCall(21, -1, 7);
    ports.CallArrivalAtIVR(*ivr, *ivrCall, "");
    EXPECT_EQ(ivrCall->GetRCPeripheral(), wlk);
    EXPECT_FALSE(ports.IsQueuedAtIVR(*wlkCall));
    auto* component = new VRUComponent(wlk, Now());
    component->m_WLKCall = wlkCall;
    ivr_link::SetVRUComponent(wlkCall, component);
    component->SetStatusBits(0x1);
    EXPECT_TRUE(ports.IsQueuedAtIVR(*wlkCall));
    Drop(component);
    ResetNodeCallMatrices();
    SetIVRCallManagers(nullptr);
    SetIVRCallPorts(nullptr);
}

TEST_F(CallEndTest, TheCallManagerCallIsFoundAmongTheIVRCallsConferenceParties) {
    Call* ivrCall = IVRCall(21, -1, 7);
    Call* wlkCall = WLKCall(11);
    Call* other = WLKCall(12);
    const CSTAConnectionRecord portRecord = Connection(11, "CTIP1", 0);
    ivrCall->AddConferenceParty(portRecord, wlkCall, 0);
    ConferenceDevice port{11, "CTIP1", 0, kDeviceKindCTIPort};

    IVRLinkContext byMatrix = Context(kMatchByCallMatrix);
    EXPECT_EQ(GetConferencePartyCallAtIVR(byMatrix, *ivr, *ivrCall, port), wlkCall);
    ConferenceDevice notAPort = port;
    notAPort.kind = 0;
    EXPECT_EQ(GetConferencePartyCallAtIVR(byMatrix, *ivr, *ivrCall, notAPort), nullptr);
    ConferenceDevice unknown{11, "CTIP9", 0, kDeviceKindCTIPort};
    EXPECT_EQ(GetConferencePartyCallAtIVR(byMatrix, *ivr, *ivrCall, unknown), nullptr);
    EXPECT_TRUE(Traced("GetConferencePartyCallAtIVR.3"));

    // Default matching: one party call is it; of several, the one blind-connected to the IVR call.
    IVRLinkContext byComponent = Context(kMatchByVRUComponent);
    EXPECT_EQ(GetConferencePartyCallAtIVR(byComponent, *ivr, *ivrCall, notAPort), wlkCall);
    const CSTAConnectionRecord otherRecord = Connection(12, "4001", 0);
    ivrCall->AddConferenceParty(otherRecord, other, 0);
    EXPECT_EQ(GetConferencePartyCallAtIVR(byComponent, *ivr, *ivrCall, notAPort), nullptr);
    const CSTAConnectionRecord blind = Connection(21, "BLIND_CONNECTION", 0);
    other->GetDestinationConnection().SetConnectionID(&blind);
    EXPECT_EQ(GetConferencePartyCallAtIVR(byComponent, *ivr, *ivrCall, notAPort), other);
}

// Default matching: a caller at an IVR port belongs to the peripheral it came from, else to the one whose
// routing client serves it, else to the IVR's first call manager; a caller no call manager sent is the CTI
// application's.
TEST_F(CallEndTest, AnIVRArrivalTakesItsRoutingClientPeripheral) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    Call* ivrCall = IVRCall(21, -1, 7);
    ProcessCallArrivalAtIVR(context, *ivr, ivrCall);
    EXPECT_EQ(ivrCall->GetRCPeripheral(), wlk);
    EXPECT_TRUE(ivrCall->IsCTIAware());
    EXPECT_TRUE(Traced("NO RC CONFIGURED for DN=8005551212 ANI:4085550100 PID=5000"));

    // Call-matrix matching: the matrix found the call manager's call, whose event selector goes to 0.
    IVRLinkContext byMatrix = Context(kMatchByCallMatrix);
    Call* wlkCall = WLKCall(11);
    wlkCall->SetEventSelector(0x20);
    Call* atPort = IVRCall(22, 32771, 8);
    ProcessCallArrivalAtIVR(byMatrix, *ivr, atPort);
    ASSERT_NE(matrices->FindCallMatrixByTrunk(32771), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(32771)->m_Call, wlkCall);
    EXPECT_EQ(wlkCall->GetEventSelector(), 0);
    ProcessCallArrivalAtIVR(byMatrix, *ivr, nullptr);  // nothing to do
}

// CTI port group 1 of the call manager (trunk group id 61) with ports 1 and 3.
class IVRTrunksTest : public IVRLinkTest {
  protected:
    void SetUp() override {
        IVRLinkTest::SetUp();
        SetPeripheralTrunkTables(&groups);
        group = AddGroup(*wlk, 61, 1);
        port1 = AddTrunk(*wlk, 71, 32769, 61);
        port3 = AddTrunk(*wlk, 73, 32771, 61);
    }
    void TearDown() override {
        IVRLinkTest::TearDown();
        SetPeripheralTrunkTables(nullptr);
    }
    static TrunkGroupPerform* AddGroup(Peripheral& owner, int32_t id, int32_t number) {
        auto* g = new TrunkGroupPerform(GroupRow(id, number), &owner);
        EXPECT_TRUE(owner.GetTables().HashInTrunkGroup(g));
        return g;
    }
    static Trunk* AddTrunk(Peripheral& owner, int32_t id, int32_t number, int32_t groupID) {
        auto* t = new Trunk(TrunkRow(id, number, groupID), &owner);
        EXPECT_TRUE(owner.GetTables().HashInTrunk(t));
        return t;
    }
    // A trunk finds its group in its peripheral's tables.
    struct OwnGroups : PeripheralTrunkTables {
        TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase& peripheral, int32_t id) override {
            auto* p = dynamic_cast<Peripheral*>(&peripheral);
            return p != nullptr ? p->FindTrunkGroup(id) : nullptr;
        }
    } groups;
    TrunkGroupPerform* group = nullptr;
    Trunk* port1 = nullptr;
    Trunk* port3 = nullptr;
};

// The choice of a routing client asks a peripheral for a trunk of its own: the call manager has its ports,
// the IVR has none.
TEST_F(IVRTrunksTest, ARoutingClientChoiceFindsThePeripheralsOwnTrunks) {
    InstallRoutingClientTrunks();
    RoutingClientPeripherals& peripherals = GetRoutingClientPeripherals();
    EXPECT_TRUE(peripherals.HasTrunk(*wlk, 32769));
    EXPECT_TRUE(peripherals.HasTrunk(*wlk, 32771));
    EXPECT_FALSE(peripherals.HasTrunk(*wlk, 32770));
    EXPECT_FALSE(peripherals.HasTrunk(*ivr, 32769));
    UninstallRoutingClientTrunks();
}

TEST_F(IVRTrunksTest, TheIVROwnsItsPortGroupAndItsTrunksFollowIt) {
    ASSERT_EQ(port3->GetTrunkGroupPeripheralNumber(), 1);
    EXPECT_EQ(SetIVRTrunkGroupOwnership(*ivr, 1), 1);
    EXPECT_EQ(group->GetIVRPeripheralID(), 5001);
    EXPECT_EQ(SetIVRTrunkGroupOwnership(*ivr, 9), 0);  // not a group of the call manager

    // Another IVR reporting the group takes it over.
    Peripheral* other = AddPeripheral(5003, 13);
    links.Link(*wlk, *other);
    EXPECT_EQ(SetIVRTrunkGroupOwnership(*other, 1), 1);
    EXPECT_EQ(group->GetIVRPeripheralID(), 5003);
    EXPECT_TRUE(
        Traced("Lingering Ownership by IVRPID:5001 of TrunkGroup:1 on PID:5000 Now OWNED by IVRPID:5003"));
    SetIVRTrunkGroupOwnership(*ivr, 1);

    EXPECT_EQ(SetIVRTrunkState(*ivr, 32771, Trunk::kBusyInbound), 1);
    EXPECT_EQ(port3->GetState(), Trunk::kBusyInbound);
    EXPECT_EQ(SetIVRTrunkState(*ivr, 32772, Trunk::kIdle), 0);

    // The IVR leaves: its trunks go to -1; it comes back: only those at -1 become IDLE.
    port1->SetIdle();
    EXPECT_EQ(ResetIVRTrunks(*wlk, 5001), 2);
    EXPECT_EQ(port1->GetState(), Trunk::kUnknown);
    EXPECT_EQ(port3->GetState(), Trunk::kUnknown);
    EXPECT_EQ(ResetIVRTrunks(*wlk, 5003), 0);  // not the owner
    port1->SetOutOfService();
    EXPECT_EQ(ReinstateIVRTrunks(*wlk, 5001), 1);
    EXPECT_EQ(port1->GetState(), Trunk::kOutOfService);
    EXPECT_EQ(port3->GetState(), Trunk::kIdle);

    // The IVR's answer to the halt of its routing client resets its trunks on each call manager.
    EXPECT_EQ(ProcessVXRTHaltRCRespFromIVR(*ivr), 1);
    EXPECT_EQ(port3->GetState(), Trunk::kUnknown);
    links.Unlink(*ivr, 0);
    EXPECT_EQ(ProcessVXRTHaltRCRespFromIVR(*ivr), 0);
    EXPECT_TRUE(
        Traced("ProcessVXRTHaltRCRespFromIVR - !ERROR! - on PID:5001. No Agent Peripheral is found!"));
}

// The node's matrices of a peripheral go with its objects: nothing of them stays registered for transfer.
TEST_F(IVRTrunksTest, ThePeripheralsMatricesGoWithItsObjects) {
    InstallIVRTrunkServices();
    info->GetGlobalObject()->SetMethodForMatchingCalls(0x2222);
    auto count = [] {
        int32_t n = 0;
        for (StdObjectBase* o = GetObjectList()->first; o != nullptr; o = GetObjectList()->Next(o)) {
            if (std::string(o->GetClassName()) == "CallMatrix") ++n;
        }
        return n;
    };
    const int32_t before = count();
    CallMatrix* matrix = NodeCallMatrices(*wlk)->AddCallMatrix(32771, Now());
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->IsRegistered());
    EXPECT_EQ(count(), before + 1);
    Peripheral* other = AddPeripheral(5004, 51);
    NodeCallMatrices(*other)->AddCallMatrix(std::string("CTIP1"), Now());
    other->RemoveAllObjects();
    EXPECT_EQ(count(), before + 1);  // only the other peripheral's went
    GetPeripheralTrunkServices().RemoveCallMatrices(*wlk);
    EXPECT_EQ(count(), before);
    SetPeripheralTrunkServices(nullptr);
}

// On a KQ of client type 51 an IVR call that leaves its port (a trunk of the call manager's CTI port group)
// hands its context to the call-manager call of the trunk's matrix, and the matrix ends its dialogue. With
// the default matching there are no matrices: the trunk's clearing asks none.
TEST_F(IVRTrunksTest, AnIVRCallClearedOnItsPortHandsItsContextToTheCallManagersCall) {
    struct CallsWithPeripherals : CallsOnTrunks {
        PeripheralBase* PeripheralOf(StdObjectBase* call) override {
            auto* c = dynamic_cast<Call*>(call);
            return c != nullptr ? c->GetPeripheral() : nullptr;
        }
    } calls;
    SetTrunkCalls(&calls);
    InstallIVRTrunkServices();
    info->SetClientType(51);
    info->GetGlobalObject()->SetMethodForMatchingCalls(0x2222);
    ResetNodeCallMatrices();
    Call* wlkCall = NewActiveCall(11, wlk);
    auto onPort = [&](int32_t callID) {
        Call* call = NewActiveCall(callID, ivr);
        call->SetTrunk(port3, 0);
        port3->SetCall(call);
        call->SetCallTypeID(56);
        return call;
    };
    Call* ivrCall = onPort(21);
    // The call manager's call came over a trunk of its own.
    wlkCall->SetTrunk(port1, 0);
    port1->SetCall(wlkCall);
    CallMatrix* matrix = NodeCallMatrices(*wlk)->AddCallMatrix(32771, Now());
    ASSERT_NE(matrix, nullptr);
    matrix->SetCall(wlkCall);
    matrix->m_DialogID = AddDialogID(*block, ivr, GetNextDialogID(*block), 7)->m_DialogID;

    ivrCall->ClearTrunk(1);
    EXPECT_EQ(port3->GetCall(), nullptr);
    EXPECT_EQ(matrix->m_Call, nullptr);
    EXPECT_EQ(matrix->m_DialogID, -1);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
    EXPECT_EQ(wlkCall->GetCallTypeID(), 56);
    // The port has let the IVR call go: the call manager's call keeps its own trunk, released with it.
    EXPECT_EQ(wlkCall->GetTrunk(), port1);
    wlkCall->ClearTrunk(0);
    EXPECT_EQ(port1->GetCall(), nullptr);

    info->GetGlobalObject()->SetMethodForMatchingCalls(0x1111);
    ResetNodeCallMatrices();
    onPort(22)->ClearTrunk(1);
    EXPECT_EQ(port3->GetCall(), nullptr);
    EXPECT_FALSE(Traced("ProcessCallClearedOnTrunk(IVRPID=5001)"));

    SetIVRTrunkCalls(nullptr);
    SetPeripheralTrunkServices(nullptr);
    SetTrunkCalls(&trunkCalls);
}

TEST_F(IVRTrunksTest, AnIVRTrunkIsLookedUpOnItsCallManagersInListOrder) {
    Peripheral* second = AddPeripheral(5002, 52);
    links.Link(*second, *ivr);
    AddGroup(*second, 62, 1);
    Trunk* secondPort3 = AddTrunk(*second, 83, 32771, 62);
    EXPECT_EQ(FindOwnedTrunk(*ivr, 32771, "8005551212"), port3);  // on both: the first call manager's
    EXPECT_TRUE(
        Traced("FindOwnedTrunk.2 - !WARNING! - TrunkNum:32771 [CTI Port Group ID(TG#)/CTI Port #(Trk#): "
               "1/3] on PID:5001 exists on multiple WLK Peripherals. PID:5000 is selected."));
    links.Unlink(*wlk, 0);
    EXPECT_EQ(FindOwnedTrunk(*ivr, 32771, nullptr), secondPort3);
    EXPECT_TRUE(Traced("DN - not configured"));
    EXPECT_EQ(FindOwnedTrunk(*ivr, 32775, nullptr), nullptr);
    EXPECT_TRUE(Traced("FindOwnedTrunk.4 - !ERROR! - Trunk Group not configured. TrunkNum:32775"));
}

// The IVR's QTF reports its trunk groups and trunks: on a KQ of client type 51 they are its call managers'
// CTI port groups and ports (the node's trunk services); on another KQ they stay the IVR's own.
TEST_F(IVRTrunksTest, TheIVRsTableUpdatesReachItsCallManagers) {
    InstallIVRTrunkServices();
    std::vector<uint8_t> groups(qtf_table_data::kTrunkGroupRecordSize, 0);
    platform::StoreU32(groups.data() + 24, 1);
    std::vector<uint8_t> trunks(qtf_table_data::kTrunkRecordSize, 0);
    platform::StoreU32(trunks.data() + 24, 32771);
    platform::StoreU32(trunks.data() + 28, 1);
    platform::StoreU32(trunks.data() + 32, Trunk::kBusyInbound);
    info->SetClientType(30);
    qtf_table_data::UpdateTrunkGroupTable(*ivr, groups.data(), 1);
    qtf_table_data::UpdateTrunkTable(*ivr, trunks.data(), 1);
    EXPECT_EQ(group->GetIVRPeripheralID(), -1);
    EXPECT_EQ(port3->GetState(), Trunk::kUnknown);
    info->SetClientType(51);
    qtf_table_data::UpdateTrunkGroupTable(*ivr, groups.data(), 1);
    qtf_table_data::UpdateTrunkTable(*ivr, trunks.data(), 1);
    EXPECT_EQ(group->GetIVRPeripheralID(), 5001);
    EXPECT_EQ(port3->GetState(), Trunk::kBusyInbound);

    // The IVR going out of service on a simplified KQ resets them through the same services.
    GetPeripheralTrunkServices().ResetIVRTrunks(*wlk, 5001);
    EXPECT_EQ(port3->GetState(), Trunk::kUnknown);
    SetPeripheralTrunkServices(nullptr);
}

// The call matrices of a call manager travel with its model: the partner side files them in its own tables
// and both sides compute the same checksum.
class CallMatrixTransferTest : public peripheral_test::PeripheralFixture {};

TEST_F(CallMatrixTransferTest, TheMatricesOfACallManagerTravelToThePartnerSide) {
    RegisterTimers();
    auto* callManager = new Peripheral(5000, "PR1", 51);
    callManager->Register();
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    {
        CallMatrices sending(*callManager);
        CallMatrix* trunk = sending.AddCallMatrix(32771, 1000);
        ASSERT_NE(trunk, nullptr);
        sending.SetCTIPort(*trunk, "CTIP1");
        trunk->m_DialogID = 77;
        trunk->m_Status = CallMatrix::kCollapsed | CallMatrix::kInQueue;
        trunk->SetQueueObjects({1001, 1002});
        sending.AddCallMatrix(std::string("CTIP2"), 2000);
        ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
        // Another queue point changes the checksum, so the duplex sides' comparison sees a difference.
        trunk->SetQueueObjects({1001});
        TransferBuilder differs;
        EXPECT_NE(differs.ComputeChecksum(1), checksum);
    }
    callManager->RemoveAllObjects();
    DestroyObject(callManager);
    DeleteTimers();
    ResetNodeCallMatrices();

    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    Peripheral* standby = nullptr;
    ObjectList* all = GetObjectList();
    for (StdObjectBase* object = all->first; object != nullptr; object = all->Next(object)) {
        if (std::string(object->GetClassName()) == "Peripheral") standby = static_cast<Peripheral*>(object);
    }
    ASSERT_NE(standby, nullptr);
    CallMatrices* got = NodeCallMatrices(*standby);
    EXPECT_EQ(got->GetNumCallMatrices(), 2);
    CallMatrix* trunk = got->FindCallMatrixByTrunk(32771);
    ASSERT_NE(trunk, nullptr);
    EXPECT_EQ(got->FindCallMatrixByCTIPort("ctip1"), trunk);
    EXPECT_NE(got->FindCallMatrixByCTIPort("CTIP2"), nullptr);
    EXPECT_EQ(trunk->m_Peripheral, standby);
    EXPECT_EQ(trunk->m_DialogID, 77);
    EXPECT_EQ(trunk->m_BirthTime, 1000u);
    EXPECT_EQ(trunk->m_Status, CallMatrix::kCollapsed | CallMatrix::kInQueue);
    EXPECT_EQ(trunk->QueueObjects(), (std::vector<int32_t>{1001, 1002}));
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
    ResetNodeCallMatrices();
    standby->RemoveAllObjects();
    DestroyObject(standby);
}

// A component travels to the standby side with both its calls: the received component holds the received
// calls, they hold it, it is filed by its keys (the WLK call's id among them), and the checksum is the
// sender's.
class VRUComponentTransferTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        InstallCallSourceListeners();
        CallModelTest::SetUp();
    }
};

TEST_F(VRUComponentTransferTest, AComponentKeepsItsCallsAcrossAStateTransfer) {
    Peripheral* ivrPeripheral = AddPeripheral(6, 13);
    // The peripherals' timers stay out of this state (the timer service is not part of it).
    for (Peripheral* p : {peripheral, ivrPeripheral}) {
        for (int32_t kind = 1; kind <= 21; ++kind) {
            if (PeripheralTimer* timer = p->GetTimer(kind)) timer->Cancel();
        }
    }
    InstallCallSourceProviders();
    Call* wlkCall = NewActiveCall(600);
    wlkCall->SetRoutingCrossRefID(42);
    Call* ivrCall = NewActiveCall(700, ivrPeripheral);
    AddDialogID(*block, peripheral, 42, -1);
    auto* component = new VRUComponent(peripheral, 0);
    component->Register();
    component->SetANI(block, "4085550100");
    component->SetWLKCall(block, wlkCall);
    component->SetIVRCall(block, ivrCall);
    wlkCall->SetVRUComponent(component);
    ivrCall->SetVRUComponent(component);
    HashInVRUComponent(*block, component, 0);
    EXPECT_EQ(component->m_WLKRoutingCrossRefID, 42);
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    controller_test::DestroyModel(info);
    ASSERT_EQ(transfer_test::ReceiveStateRecords(records), 1);
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    auto* received = static_cast<VRUComponent*>(block->GetVRUComponentList().first);
    ASSERT_NE(received, nullptr);
    ASSERT_NE(received->m_WLKCall, nullptr);
    ASSERT_NE(received->m_IVRCall, nullptr);
    EXPECT_EQ(received->m_WLKCall->GetCallID(), 600);
    EXPECT_EQ(received->m_IVRCall->GetCallID(), 700);
    EXPECT_EQ(received->m_WLKCall->GetVRUComponent(), received);
    EXPECT_EQ(received->m_IVRCall->GetVRUComponent(), received);
    EXPECT_EQ(received->m_WLKRoutingCrossRefID, 42);
    EXPECT_EQ(received->GetPeripheral(), block->FindPeripheral(5));
    VRUComponentArray found;
    EXPECT_EQ(FindVRUComponentsByWLKCallID(*block, 600, found, ~0u), 1);
    EXPECT_EQ(FindVRUComponentsByANI(*block, "4085550100", found, ~0u), 1);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), checksum);
    peripheral = nullptr;
}

// The ends of a call the call model was asked for (call id, marked failed); each call then ends as the
// default does.
struct RecordingCallEnding : CallEnding {
    std::vector<std::pair<int32_t, int32_t>> ended;
    void EndCall(Call& call, int32_t failed, int32_t notifyCTI) override {
        ended.emplace_back(call.GetCallID(), failed);
        CallEnding::EndCall(call, failed, notifyCTI);
    }
};

// A call-manager peripheral (5) and an IVR (6) of a node of KQ client type 51, with the call model's links
// to the components installed.
class VRUComponentEndTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        ivrPeripheral = AddPeripheral(6, 13);
        info->SetCurrentTime(kStart, 0);
        info->SetClientType(51);  // an IVR call and its WLK call each link their component
        VRUComponent::SetUpTables(*block);
        InstallCallSourceProviders();
        InstallVRUComponentLinks();
        SetCallEnding(&ending);
    }
    void TearDown() override {
        SetCallEnding(nullptr);
        SetVRUComponents(nullptr);
        UninstallCallSourceProviders();
        CallModelTest::TearDown();
    }
    // A filed component holding the WLK call (and the IVR call when given), each holding it.
    VRUComponent* Component(Call* wlkCall, Call* ivrCall = nullptr) {
        auto* component = new VRUComponent(peripheral, info->GetCurrentTime());
        component->Register();
        component->SetWLKCall(block, wlkCall);
        wlkCall->SetVRUComponent(component);
        if (ivrCall != nullptr) {
            component->SetIVRCall(block, ivrCall);
            ivrCall->SetVRUComponent(component);
        }
        HashInVRUComponent(*block, component, 0);
        return component;
    }
    bool Active(int32_t callID, Peripheral* owner) { return owner->Calls().FindCall(callID) != nullptr; }

    Peripheral* ivrPeripheral = nullptr;
    RecordingCallEnding ending;
};

// A component deleted while it still holds its calls ends them (marked failed): directly and when it times
// out waiting for its IVR call. Callers that keep the calls (the call model's deletion of a lingering or
// handed-over component) let them go first, and a call that ended first is no longer held by its component.
TEST_F(VRUComponentEndTest, ADeletedComponentEndsTheCallsItStillHolds) {
    Call* wlkCall = NewActiveCall(600);
    Call* ivrCall = NewActiveCall(700, ivrPeripheral);
    DestroyObject(Component(wlkCall, ivrCall));
    EXPECT_EQ(ending.ended, (std::vector<std::pair<int32_t, int32_t>>{{600, 1}, {700, 1}}));
    EXPECT_FALSE(Active(600, peripheral));
    EXPECT_FALSE(Active(700, ivrPeripheral));
    EXPECT_EQ(block->GetVRUComponentList().count, 0);

    // The monitor's time-out: the waiting component goes and its call with it.
    ending.ended.clear();
    Component(NewActiveCall(601));
    block->SetPendingPreRoutedCallsMonitorTimeout(60);
    info->SetCurrentTime(info->GetCurrentTime() + 61 * GlobalObject::kTicksPerSecond, 0);
    EXPECT_EQ(MonitorVRUComponents(*block), 1);
    EXPECT_EQ(ending.ended, (std::vector<std::pair<int32_t, int32_t>>{{601, 1}}));
    EXPECT_FALSE(Active(601, peripheral));

    // Deleted through the call model's links: the call goes on without it.
    ending.ended.clear();
    Call* kept = NewActiveCall(602);
    GetVRUComponents().Delete(*Component(kept));
    EXPECT_TRUE(Active(602, peripheral));
    EXPECT_EQ(kept->GetVRUComponent(), nullptr);
    // A call that ends first leaves its component: the component's later deletion ends nothing more.
    Call* first = NewActiveCall(603);
    VRUComponent* left = Component(first);
    first->EndCall(0, 1);
    EXPECT_EQ(left->m_WLKCall, nullptr);
    NewActiveCall(604);  // the pool's call object again, under another id
    DestroyObject(left);
    EXPECT_EQ(ending.ended, (std::vector<std::pair<int32_t, int32_t>>{{603, 0}}));
    EXPECT_TRUE(Active(604, peripheral));
}

// The model's own end (the process ending, a received state replacing it) takes components that still hold
// calls with it and ends none of them.
TEST_F(VRUComponentEndTest, TheModelsEndEndsNoCall) {
    Component(NewActiveCall(600), NewActiveCall(700, ivrPeripheral));
    Component(NewActiveCall(601));
    EXPECT_EQ(block->GetVRUComponentList().count, 2);
    controller_test::DestroyModel(info);
    block = nullptr;
    peripheral = nullptr;
    EXPECT_TRUE(ending.ended.empty());
}

// Call-source matching reads an IVR call's ids, numbers and user-to-user data from the call model, sets its
// routing cross-reference id, and makes the offered call the active CTI call of a match.
TEST_F(IVRLinkTest, CallSourceMatchingReadsAndChangesTheModelsCalls) {
    InstallCallSourceProviders();
    Call* ivrCall = NewActiveCall(700, ivr);
    ivrCall->SetDNIS("8100");
    ivrCall->SetANI("5551234");
    ivrCall->SetUserToUser("CID=41");
    CallSourceCalls& calls = GetCallSourceCalls();
    EXPECT_EQ(calls.GetCallID(ivrCall), 700);
    EXPECT_EQ(calls.GetPeripheral(ivrCall), ivr);
    EXPECT_EQ(calls.GetDN(ivrCall), "8100");
    EXPECT_EQ(calls.GetANI(ivrCall), "5551234");
    EXPECT_EQ(calls.GetUserToUserData(ivrCall), "CID=41");
    EXPECT_EQ(calls.GetCallID(nullptr), -1);
    calls.SetRoutingXRefID(ivrCall, 9001);
    EXPECT_EQ(calls.GetRoutingXRefID(ivrCall), 9001);
    Call* offered = WLKCall(701);
    ivrCall->SetActiveCTICall();
    calls.SetActiveCTICall(offered, ivrCall);
    EXPECT_TRUE(offered->IsActiveCTICall());
    EXPECT_FALSE(ivrCall->IsActiveCTICall());
    UninstallCallSourceProviders();
}

}  // namespace ivr_link_test_local
