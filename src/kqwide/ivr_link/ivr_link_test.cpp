/*
 * Tests how router dialogue messages and call events are matched between a call manager and the
 * IVR linked to it. Messages are built as byte buffers, sent through the relay or an event
 * function, and checked for ids rewritten in place and for the peripheral or router id returned.
 * The context's method decides whether the match goes through the fixture's call matrices or
 * through VRU components. Calls are plain structs behind opaque pointers, so code under test may
 * learn about them only through the IVRLinkCalls doubles, which each test fills beforehand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "kqwide/call_source/call_source_matching.h"
#include "kqwide/call_source/vru_component.h"
#include "kqwide/call_source/vru_component_tables.h"
#include "kqwide/ivr_link/call_matrix.h"
#include "kqwide/ivr_link/dialogue_events.h"
#include "kqwide/ivr_link/dialogue_relay.h"
#include "kqwide/ivr_link/ivr_links.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "platform/byte_order.h"

namespace {

// A call as these tests need it. The relay only passes calls on as `Call*` (the doubles below read them), so
// a test call stands behind an opaque pointer and is never taken for the call model's own class.
struct TestCall {
    // In the ids below, -1 stands for none; a test sets just the ones its scenario depends on.
    int32_t id = -1;
    int32_t trunk = -1;
    int32_t xref = -1;
    int32_t vruDialogID = -1;
    PeripheralBase* peripheral = nullptr;
};
// The result may be passed on, compared and converted back with T, but never dereferenced as a
// Call, because no Call object exists at that address.
Call* P(TestCall& call) {
    return reinterpret_cast<Call*>(&call);
}
TestCall* T(Call* call) {
    return reinterpret_cast<TestCall*>(call);
}
const TestCall* T(const Call* call) {
    return reinterpret_cast<const TestCall*>(call);
}

// Model time counts 100 ns units, so ten million of them make one second.
constexpr uint64_t kSecond = 10000000ull;

struct TestCalls : IVRLinkCalls {
    // A call missing from this list cannot be found by its dialog id, which is how tests produce
    // an unknown dialogue.
    std::vector<Call*> calls;
    std::map<int32_t, Call*> pendingRoutes;  // by cross-reference id
    Call* FindCallByVRURouterDialogID(PeripheralBase& p, int32_t did) override {
        for (Call* c : calls) {
            // Both parts must match, because a VRU dialog id such as 7 is numbered by its own
            // peripheral and says nothing about another one's calls.
            if (T(c)->peripheral == &p && T(c)->vruDialogID == did) return c;
        }
        return nullptr;
    }
    int32_t GetCallID(const Call* c) override { return T(c)->id; }
    int32_t GetTrunkNumber(const Call* c) override { return T(c)->trunk; }
    int32_t GetRoutingXRefID(const Call* c) override { return T(c)->xref; }
    void SetRoutingXRefID(Call* c, int32_t id) override { T(c)->xref = id; }
    Call* FindPendingRouteCall(PeripheralBase&, int32_t xref) override {
        // The key is the id the call had when the test registered it; changing the call's xref
        // later does not move the entry.
        auto found = pendingRoutes.find(xref);
        return found != pendingRoutes.end() ? found->second : nullptr;
    }
};

// A VXRT message in the internal layout: header, then a body of `bodySize` bytes with the DID at offset 8.
std::vector<uint8_t> Message(int32_t type, int32_t did, size_t bodySize = 64) {
    std::vector<uint8_t> m(vxrt::kHeaderSize + bodySize, 0);
    platform::StoreU32(m.data(), static_cast<uint32_t>(type));
    // The id takes bytes 8 to 11 of the body, so a body under 12 bytes gets none, and the write
    // stays inside the buffer.
    if (bodySize >= 12) platform::StoreU32(m.data() + vxrt::kHeaderSize + 8, static_cast<uint32_t>(did));
    return m;
}

// This type has its failure type at body offset 8, where other messages have the dialog id, and
// the id itself at offset 20. The id 0 given to Message is therefore overwritten at once.
std::vector<uint8_t> DialogFail(int32_t failureType, int32_t firstDID) {
    std::vector<uint8_t> m = Message(vxrt::DIALOG_FAIL, 0, 64);
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 8, static_cast<uint32_t>(failureType));
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 12, 1);
    platform::StoreU32(m.data() + vxrt::kHeaderSize + 20, static_cast<uint32_t>(firstDID));
    return m;
}

// Not usable on a DIALOG_FAIL, where it would return the failure type; those tests read offset 20
// directly.
int32_t DIDOf(const std::vector<uint8_t>& m) {
    return static_cast<int32_t>(platform::LoadU32(m.data() + vxrt::kHeaderSize + 8));
}

class IVRLinkTest : public controller_test::ModelTest {
  protected:
    // The order matters: the peripherals need the model's block, and the link and the matrices
    // need the peripherals. The clock is set last, so tests start from a known time.
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        wlk = block->AddPeripheral(5000, "PR1", 51);
        ivr = block->AddPeripheral(5001, "SIMPLIFIED_WBXR_VRU", 13);
        links.Link(*wlk, *ivr);
        matrices = std::make_unique<CallMatrices>(*wlk);
        info->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        // The matrices were built on a reference to `wlk`, which belongs to the model, so they go
        // first.
        matrices.reset();
        ModelTest::TearDown();
    }
    // The lookup gives matrices for `wlk` alone and null for any other peripheral, so matrix
    // matching for the IVR has to go through its call manager. The lambda captures the fixture,
    // and the context must not outlive the test.
    IVRLinkContext Context(uint32_t method) {
        return IVRLinkContext{
            *block, links, calls, [this](PeripheralBase& p) { return &p == wlk ? matrices.get() : nullptr; },
            method, 51};
    }
    uint64_t Now() { return info->GetCurrentTime(); }

    PeripheralBase* wlk = nullptr;
    PeripheralBase* ivr = nullptr;
    IVRLinks links;
    TestCalls calls;
    std::unique_ptr<CallMatrices> matrices;
};

TEST_F(IVRLinkTest, ListsKeepOneEntryAndAnOrphanedIVRIsDeletedOnlyWithFlags1) {
    EXPECT_EQ(links.AddIVRPeripheral(*wlk, *ivr), 0);  // already linked: its index
    EXPECT_EQ(links.IVRPeripheralsOf(*wlk).size(), 1u);
    PeripheralBase* wlk2 = block->AddPeripheral(5002, "PR2", 52);
    // One IVR can serve several call managers; they are listed in the order in which they were
    // linked.
    links.Link(*wlk2, *ivr);
    IVRLinks::PeripheralList agents;
    EXPECT_EQ(links.GetAgentPeripheralList(*ivr, agents), 2);
    EXPECT_EQ(agents, (IVRLinks::PeripheralList{wlk, wlk2}));

    std::vector<PeripheralBase*> deleted;
    // The callback only records the address and deletes nothing, so `ivr` can still be linked
    // again further down.
    auto remember = [&](PeripheralBase& p) { deleted.push_back(&p); };
    links.RemoveAllIVRPeripherals(*wlk, 1, remember);  // the IVR still serves PR2
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(links.FirstAgentPeripheral(*ivr), wlk2);
    links.RemoveAllIVRPeripherals(*wlk2, 0, remember);  // its last, but flags 0
    EXPECT_TRUE(deleted.empty());
    // The removal with flags 0 did take the link away, it just skipped the callback. The link has
    // to be made again before flags 1 can be tried on the last call manager.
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
    // Unlinking works from either end. Taking out the call manager leaves the IVR with none, and
    // with flags 1 that hands it to the callback.
    links.Unlink(*wlk, 1, [&](PeripheralBase& p) { deleted.push_back(&p); });
    EXPECT_TRUE(links.AgentPeripheralsOf(*ivr).empty());
    EXPECT_EQ(deleted, (std::vector<PeripheralBase*>{ivr}));
}

TEST_F(IVRLinkTest, TrunkNumbersAndPortNamesHash) {
    // 32771 is 32768 + 3 and splits into port group 1 and port 3.
    EXPECT_EQ(CTIPortGroupOf(32771), 1);
    EXPECT_EQ(CTIPortOf(32771), 3);
    // Port names hash without regard to case, otherwise a lookup under another spelling would
    // search the wrong bucket.
    EXPECT_EQ(CTIPortBucket("port1"), CTIPortBucket("PORT1"));
    CallMatrix* byPort = matrices->AddCallMatrix(std::string("port1"), Now());
    CallMatrix* byTrunk = matrices->AddCallMatrix(32771, Now());
    ASSERT_NE(byPort, nullptr);
    ASSERT_NE(byTrunk, nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("PORT1"), byPort);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort(""), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(32771), byTrunk);
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(-1), nullptr);
    // A bucket can hold several trunks, so the lookup has to compare the trunk number itself and
    // not stop at the hash.
    EXPECT_EQ(matrices->FindCallMatrixByTrunk(32771 + 37), nullptr);  // same bucket, other trunk
    EXPECT_EQ(matrices->GetNumCallMatrices(), 2);
    matrices->RemoveCallMatrix(byPort);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("port1"), nullptr);
    EXPECT_EQ(matrices->GetNumCallMatrices(), 1);

    CallMatrices unused(*wlk, false);  // the KQ matches calls by VRU components
    // An unused set refuses both kinds of key by returning null, so callers of AddCallMatrix must
    // be ready for that.
    EXPECT_EQ(unused.AddCallMatrix(7, Now()), nullptr);
    EXPECT_EQ(unused.AddCallMatrix(std::string("p"), Now()), nullptr);
}

TEST_F(IVRLinkTest, FindByCallAndCollapseKeepTheYoungestPortName) {
    TestCall wlkCall;
    const uint64_t now = Now();
    // The ages are 9 s for the trunk, 5 s for CTIP1, 3 s for CTIP2 and 0 for CTIP3. The first
    // three share one call; CTIP3 has none and must survive although it is the youngest of all.
    CallMatrix* trunk = matrices->AddCallMatrix(32771, now - 9 * kSecond);
    CallMatrix* older = matrices->AddCallMatrix(std::string("CTIP1"), now - 5 * kSecond);
    CallMatrix* younger = matrices->AddCallMatrix(std::string("CTIP2"), now - 3 * kSecond);
    CallMatrix* other = matrices->AddCallMatrix(std::string("CTIP3"), now);
    trunk->m_Call = older->m_Call = younger->m_Call = P(wlkCall);
    CallMatrices::MatrixList found;
    EXPECT_EQ(matrices->FindCallMatricesByCall(P(wlkCall), found), 3);

    // The trunk entry takes over the name CTIP2, the youngest port entry of its call, and both
    // port entries disappear. Four matrices become two: the trunk and CTIP3.
    matrices->CollapseIntoCallMatrix(*trunk, now);
    EXPECT_EQ(trunk->m_CTIPort, "CTIP2");
    EXPECT_NE(trunk->m_Status & CallMatrix::kCollapsed, 0u);
    // The trunk entry has to be filed under its new port name as well, not merely store it, or
    // this lookup would miss it.
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("ctip2"), trunk);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP1"), nullptr);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP3"), other);
    EXPECT_EQ(matrices->GetNumCallMatrices(), 2);
    EXPECT_TRUE(Traced("Age=3 COLLAPSED INTO TRK"));

    CallMatrix* lone = matrices->AddCallMatrix(std::string("CTIP9"), now);  // no call: nothing to collapse
    CallMatrix* bare = matrices->AddCallMatrix(8, now);
    // Neither entry has a call here. Two missing calls must not count as the same call, so nothing
    // is folded and the status stays 0.
    matrices->CollapseIntoCallMatrix(*bare, now);
    EXPECT_EQ(bare->m_Status, 0u);
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP9"), lone);
}

// A caller routed by the call manager, then treated at the IVR: the router sees one dialogue.
struct RoundTripCase {
    uint32_t method;
    bool trunkMatrixKnowsTheCall;  // call-matrix matching: the port's call is on the trunk's matrix
};

// Each case runs the same dialogue and differs only in how the IVR's call is tied to the router's
// dialog id.
class RoundTripTest : public IVRLinkTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, OneRouterDialogIDBothWays) {
    const RoundTripCase c = GetParam();
    IVRLinkContext context = Context(c.method);
    TestCall wlkCall{.id = 11, .trunk = -1, .xref = 100, .vruDialogID = -1, .peripheral = wlk};
    TestCall ivrCall{.id = 21, .trunk = 32771, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    calls.calls = {P(wlkCall), P(ivrCall)};
    // The pending route is how the relay gets from cross-reference id 100 in the NEW_CALL to the
    // call it belongs to.
    calls.pendingRoutes[100] = P(wlkCall);

    // The call manager's NEW_CALL: its cross-reference id 100 becomes a router dialog id.
    std::vector<uint8_t> newCall = Message(vxrt::NEW_CALL, 100);
    // The new id is returned, written over the 100 in the message and stored in the call, so the
    // three must agree from here on.
    const int32_t routerID = ProcessVXRTMessageOut(context, *wlk, newCall);
    EXPECT_NE(routerID, 100);
    EXPECT_EQ(DIDOf(newCall), routerID);
    EXPECT_EQ(wlkCall.xref, routerID);

    // The router's CONNECT comes back to the call manager with its own id.
    std::vector<uint8_t> connect = Message(vxrt::CONNECT, routerID);
    // The return value is the peripheral the message is for. At this point only the call manager
    // takes part in the dialogue, so its own id 100 is put back.
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, connect), wlk);
    EXPECT_EQ(DIDOf(connect), 100);

    // The caller at the IVR: its context came with the call (default matching) or the port's matrix holds
    // the call-manager call (call-matrix matching).
    if (c.method == kMatchByCallMatrix) {
        // Trunk 32771 is the link between the two sides: dialog id 7 leads to the IVR call, its
        // trunk to this matrix, and the matrix to the call-manager call or directly to the
        // router's id.
        CallMatrix* m = matrices->AddCallMatrix(32771, Now());
        if (c.trunkMatrixKnowsTheCall) {
            m->m_Call = P(wlkCall);
        } else {
            m->m_DialogID = routerID;
        }
    } else {
        // With component matching no matrix is involved; the router's id has to be on the IVR call
        // already.
        ivrCall.xref = wlkCall.xref;
    }
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    // The existing router id must be reused. A new one here would make the router see a second
    // dialogue for the same caller.
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, request), routerID);
    EXPECT_EQ(DIDOf(request), routerID);

    // The router's RUN_SCRIPT for that dialogue goes to the IVR with the IVR's own id.
    std::vector<uint8_t> runScript = Message(vxrt::RUN_SCRIPT, routerID);
    // The message is addressed to the call manager yet comes back with the IVR as its target,
    // because the IVR has since joined the dialogue. Its id 7 replaces the router's.
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, runScript), ivr);
    EXPECT_EQ(DIDOf(runScript), 7);
    // Both legs share one dialogue entry.
    EXPECT_EQ(block->GetDialogList().GetSize(), 1);
}

// Three cases are enough: the flag is read only in the matrix branch, so it makes no difference
// with component matching.
INSTANTIATE_TEST_SUITE_P(BothMethods, RoundTripTest,
                         ::testing::Values(RoundTripCase{kMatchByVRUComponent, false},
                                           RoundTripCase{kMatchByCallMatrix, true},
                                           RoundTripCase{kMatchByCallMatrix, false}));

TEST_F(IVRLinkTest, MessagesWithoutDialogIDPassUnchangedAndUnknownDialoguesHaveNoOwner) {
    for (uint32_t method : {kMatchByVRUComponent, kMatchByCallMatrix}) {
        IVRLinkContext context = Context(method);
        // With failure type 1 the 55 at offset 20 is not treated as a dialog id. Outbound reports
        // -1 for no id, and inbound goes to the peripheral it was addressed to.
        std::vector<uint8_t> fail = DialogFail(1, 55);
        const std::vector<uint8_t> before = fail;
        EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, fail), -1);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *ivr, fail), ivr);
        EXPECT_EQ(fail, before);
        // The 9 sits where a dialog id would be, but this message type has none, so it must
        // neither be looked up nor replaced.
        std::vector<uint8_t> meters = Message(vxrt::VXRT_METERS, 9);
        EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, meters), wlk);
        EXPECT_EQ(DIDOf(meters), 9);
        // An id that no dialogue has gives no owner, and the message keeps it instead of being
        // partly rewritten.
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
    // None of these messages may leave a dialogue entry behind.
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
}

TEST_F(IVRLinkTest, ACallEventReportOfNoCallOpensNoDialogueAndCallLessDialoguesAgeOut) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    // No call is registered with the doubles in this test, so dialog id 31 matches nothing; the
    // report keeps its id and gets no router id.
    std::vector<uint8_t> report = Message(vxrt::CALL_EVENT_REPORT, 31);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, report), 31);
    EXPECT_EQ(DIDOf(report), 31);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);

    // Any other message of no call gets a dialogue of its own, which the lingering-dialogue sweep removes.
    const uint64_t start = Now();
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 32);
    const int32_t routerID = ProcessVXRTMessageOut(context, *ivr, request);
    ASSERT_NE(FindDialogID(*block, routerID), nullptr);
    // The limit is one hour and includes the last second: at 3599 s the dialogue stays, at 3600 s
    // it is removed.
    info->SetCurrentTime(start + 3599 * kSecond, 0);
    EXPECT_EQ(DeleteLingeringDialog(*block), 0);
    info->SetCurrentTime(start + 3600 * kSecond, 0);
    EXPECT_EQ(DeleteLingeringDialog(*block), 1);
    EXPECT_EQ(FindDialogID(*block, routerID), nullptr);
}

TEST_F(IVRLinkTest, ADialogFailEndsTheDialogueBothWays) {
    IVRLinkContext context = Context(kMatchByVRUComponent);
    // The call starts without a router id, so the request below opens a new dialogue and stores
    // the id in the call.
    TestCall ivrCall{.id = 21, .trunk = 5, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    calls.calls = {P(ivrCall)};
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    const int32_t routerID = ProcessVXRTMessageOut(context, *ivr, request);
    EXPECT_EQ(ivrCall.xref, routerID);

    // The failure is addressed to the call manager but belongs to the IVR's dialogue, so the IVR
    // is returned and the id at offset 20 becomes 7.
    std::vector<uint8_t> inbound = DialogFail(2, routerID);
    EXPECT_EQ(ProcessVXRTMessageIn(context, *wlk, inbound), ivr);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(inbound.data() + vxrt::kHeaderSize + 20)), 7);

    // The inbound failure left enough behind for 7 to map to the same router id again. This
    // outbound one then clears the id in the call and removes the dialogue.
    std::vector<uint8_t> outbound = DialogFail(2, 7);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, outbound), routerID);
    EXPECT_EQ(ivrCall.xref, -1);
    EXPECT_EQ(FindDialogID(*block, routerID), nullptr);
}

TEST_F(IVRLinkTest, CallMatrixMatchingWithoutCallManagerLeavesTheMessage) {
    IVRLinkContext context = Context(kMatchByCallMatrix);
    // Without a call manager there are no matrices to search, so the request keeps the IVR's own
    // id 7 and that id is returned.
    links.Unlink(*ivr, 0);
    TestCall ivrCall{.id = 21, .trunk = 5, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    calls.calls = {P(ivrCall)};
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7);
    EXPECT_EQ(ProcessVXRTMessageOut(context, *ivr, request), 7);
    EXPECT_EQ(DIDOf(request), 7);
    EXPECT_TRUE(Traced("AgentPeripheralList empty!"));
}

}  // namespace

namespace {

// The call model's part that the dialogue events use, over the test's calls.
struct EventCalls : TestCalls {
    // The map does not own the components. The fixture's TearDown destroys those in `events`;
    // tests with a double of their own must destroy theirs.
    std::map<const Call*, VRUComponent*> components;
    std::map<const Call*, int32_t> callTypes;
    std::vector<std::string> queueReports;
    VRUComponent* GetVRUComponent(const Call* c) override {
        // Uses find instead of the index operator, so that asking about a call does not add an
        // empty entry for it.
        auto found = components.find(c);
        return found != components.end() ? found->second : nullptr;
    }
    void SetVRUComponent(Call* c, VRUComponent* component) override { components[c] = component; }
    std::string GetDN(const Call*) override { return "8005551212"; }
    std::string GetANI(const Call*) override { return "4085550100"; }
    void SetCallTypeID(Call* c, int32_t id) override { callTypes[c] = id; }
    void ReportQueueEvent(Call* c, const std::vector<int32_t>& points, bool queued) override {
        // Each report is recorded as call id, direction and number of queue points, for example
        // "11 queued 2"; the points themselves are not kept.
        queueReports.push_back(std::to_string(T(c)->id) + (queued ? " queued " : " dequeued ") +
                               std::to_string(points.size()));
    }
};

void Put32(std::vector<uint8_t>& m, size_t bodyOffset, int32_t value) {
    // Offsets count from the start of the body, and the caller must have sized the message to hold
    // four bytes there.
    platform::StoreU32(m.data() + vxrt::kHeaderSize + bodyOffset, static_cast<uint32_t>(value));
}
void PutText(std::vector<uint8_t>& m, size_t bodyOffset, const std::string& text) {
    // No terminator is copied; the text ends because Message fills the buffer with zeros.
    std::memcpy(m.data() + vxrt::kHeaderSize + bodyOffset, text.data(), text.size());
}

class DialogueEventTest : public IVRLinkTest {
  protected:
    void SetUp() override {
        IVRLinkTest::SetUp();
        // The tables belong to the block, so they can be set up only after the base fixture has
        // created the model.
        VRUComponent::SetUpTables(*block);
    }
    void TearDown() override {
        // A filed component has to leave the tables before it is destroyed, or they would keep a
        // dangling pointer. All of this happens before the base TearDown takes the model away.
        for (auto& [call, component] : events.components) {
            if (component != nullptr && (component->GetStatus() & VRUComponent::kFiled) != 0) {
                RemoveVRUComponent(*block, component);
            }
            if (component != nullptr) DestroyObject(component);
        }
        events.components.clear();
        IVRLinkTest::TearDown();
    }
    IVRLinkContext EventContext(uint32_t method) {
        // Differs from the base fixture's Context only in the call double, which here also answers
        // for components, call types and queue reports.
        return IVRLinkContext{
            *block, links, events, [this](PeripheralBase& p) { return &p == wlk ? matrices.get() : nullptr; },
            method, 51};
    }
    EventCalls events;
};

// CONNECT carries the agent skill target id at body offset 52, VRU_CONNECT at 48.
struct ConnectCase {
    int32_t type;
    // Body offsets of the fields; both message types carry the same data, with the agent,
    // correlation id and label in different places.
    size_t rtrDate, rtrCID, seq, agent, corr, label;
};

TEST_F(DialogueEventTest, ConnectAndVRUConnectRecordTheDialogueInTheCallsVRUComponent) {
    for (const ConnectCase& c : {ConnectCase{vxrt::CONNECT, 24, 28, 36, 52, 129, 352},
                                 ConnectCase{vxrt::VRU_CONNECT, 24, 28, 36, 48, 52, 272}}) {
        SCOPED_TRACE(c.type);
        IVRLinkContext context = EventContext(kMatchByVRUComponent);
        TestCall wlkCall{.id = 11, .trunk = -1, .xref = 900, .vruDialogID = -1, .peripheral = wlk};
        // The body of 4000 bytes is long enough for the label in both layouts, which starts at 352
        // or 272.
        std::vector<uint8_t> m = Message(c.type, 900, 4000);
        Put32(m, c.rtrDate, 150000);
        Put32(m, c.rtrCID, 4242);
        Put32(m, c.seq, 2);
        Put32(m, c.agent, 5150);
        PutText(m, c.corr, "CORR1");
        PutText(m, c.label, "7001");
        VRUComponent* first = ProcessVXRTConnectToWLK(context, *wlk, P(wlkCall), m);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->m_WLKCall, P(wlkCall));
        EXPECT_EQ(first->GetRouterCallID(), 4242);
        EXPECT_EQ(first->m_DateOfCall, 150000);
        EXPECT_EQ(first->m_SequenceNumber, 2);
        EXPECT_EQ(first->GetAgentSkillTargetID(), 5150);
        EXPECT_EQ(first->m_CorrelationID, "CORR1");
        EXPECT_EQ(first->GetLabel(), "7001");
        EXPECT_EQ(first->GetDN(), "8005551212");
        EXPECT_EQ(first->m_RoutingXrefID, 900);
        const uint32_t marks = VRUComponent::kAtWLK | VRUComponent::kFiled | VRUComponent::kWaiting;
        // Comparing the masked status with the whole mask demands all three bits; a test for
        // non-zero would pass with one.
        EXPECT_EQ(first->GetStatus() & marks, marks);

        // A later answer for the same call refreshes the same component.
        Put32(m, c.seq, 3);
        // The same pointer comes back while the sequence number goes from 2 to 3, so the component
        // is updated in place. Finding it just once by agent then shows that it was not filed
        // twice.
        EXPECT_EQ(ProcessVXRTConnectToWLK(context, *wlk, P(wlkCall), m), first);
        EXPECT_EQ(first->m_SequenceNumber, 3);
        VRUComponentArray byAgent;
        EXPECT_EQ(FindVRUComponentsByAgent(*block, 5150, byAgent, VRUComponent::kAtWLK), 1);

        // A component of the call that is not its call-manager side is replaced.
        first->m_WLKCall = nullptr;
        VRUComponent* second = ProcessVXRTConnectToWLK(context, *wlk, P(wlkCall), m);
        // Checked against null and not against `first`, since a new object may be given the
        // address of the deleted one.
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(events.components[P(wlkCall)], second);
        EXPECT_EQ(block->GetVRUComponentList().count, 1);
        EXPECT_TRUE(Traced("DELETING VRUComponentObj"));

        // Too short to be a CONNECT: nothing.
        std::vector<uint8_t> stub(6, 0);
        EXPECT_EQ(ProcessVXRTConnectToWLK(context, *wlk, P(wlkCall), stub), nullptr);
        // Each round cleans up for itself, so the second message type starts with empty tables and
        // no entry left under the address of this round's call.
        RemoveVRUComponent(*block, second);
        DestroyObject(second);
        events.components.clear();
    }
}

std::vector<uint8_t> QueueEvent(int32_t did, int32_t event, int16_t numQueued) {
    // Twenty ids of four bytes follow the 44 fixed bytes, giving a body of 124 bytes. The count is
    // written separately and may claim more than the twenty ids present.
    std::vector<uint8_t> m = Message(vxrt::VRU_QUEUE_EVENT, did, 44 + 4 * 20);
    Put32(m, 16, event);
    Put32(m, 24, 77);  // CallTypeID
    // The count has 16 bits and is stored low byte first, so 25 becomes 25 and 0.
    m[vxrt::kHeaderSize + 40] = static_cast<uint8_t>(numQueued);
    m[vxrt::kHeaderSize + 41] = static_cast<uint8_t>(numQueued >> 8);
    for (int i = 0; i < 20; ++i) Put32(m, 44 + 4 * i, 1000 + i);
    return m;
}

TEST_F(DialogueEventTest, QueueEventsReachTheMatrixOrTheVRUComponent) {
    TestCall wlkCall{.id = 11, .trunk = -1, .xref = 900, .vruDialogID = -1, .peripheral = wlk};
    TestCall ivrCall{.id = 21, .trunk = 32771, .xref = 900, .vruDialogID = 7, .peripheral = ivr};
    events.calls = {P(wlkCall), P(ivrCall)};
    {
        IVRLinkContext context = EventContext(kMatchByCallMatrix);
        // Twenty-five points are announced, but the matrix must stop at the twenty it can keep.
        std::vector<uint8_t> queued = QueueEvent(7, 5, 25);  // more points than a matrix keeps
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
        // The event code is rewritten in the message itself: 5 becomes 1 here, and 6 becomes 2 for
        // the dequeue below.
        EXPECT_EQ(platform::LoadU32(queued.data() + vxrt::kHeaderSize + 16), 1u);
        // The test added no matrix for this trunk; handling the queue event created it from the
        // IVR call's trunk number.
        CallMatrix* matrix = matrices->FindCallMatrixByTrunk(32771);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->m_QueueObjects.size(), 20u);
        EXPECT_TRUE(matrix->IsInQueue());
        EXPECT_EQ(events.callTypes[P(ivrCall)], 77);

        // The trunk's matrix knows the call-manager call; the call alerting at its CTI port names the
        // matrix's port and finds the call in queue at the IVR.
        matrix->m_Call = P(wlkCall);
        EXPECT_TRUE(ProcessCallAtCTIPort(context, *wlk, P(wlkCall), "CTIP1", CTIPortEvent::kAlerting));
        EXPECT_EQ(matrices->FindCallMatrixByCTIPort("ctip1"), matrix);
        EXPECT_TRUE(ProcessCallArrivalAtWLK(context, *wlk, P(wlkCall)));

        std::vector<uint8_t> dequeued = QueueEvent(7, 6, 1);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, dequeued), 1);
        EXPECT_EQ(platform::LoadU32(dequeued.data() + vxrt::kHeaderSize + 16), 2u);
        EXPECT_FALSE(matrix->IsInQueue());
        // Only the dequeue is reported. The queue event came while the matrix had no call-manager
        // call, so there was no call to report it for.
        EXPECT_EQ(events.queueReports, (std::vector<std::string>{"11 dequeued 1"}));

        ProcessCallClearedFinalWalk(context, *wlk, P(wlkCall));
        // The matrix outlives the call, so the final walk has to clear its pointer before the call
        // is gone.
        EXPECT_EQ(matrix->m_Call, nullptr);
        std::vector<uint8_t> unknown = QueueEvent(8, 5, 1);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, unknown), 0);
    }
    {
        IVRLinkContext context = EventContext(kMatchByVRUComponent);
        // Drops the report of the matrix half, so that the last check sees only what component
        // matching adds.
        events.queueReports.clear();
        // Sharing cross-reference id 900 is not enough for a match; without a component on the IVR
        // call the event returns 0 and leaves a trace.
        std::vector<uint8_t> noComponent = QueueEvent(7, 5, 2);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, noComponent), 0);
        EXPECT_TRUE(Traced("NO MATCH for CID:21"));

        auto* component = new VRUComponent(wlk, Now());
        component->m_WLKCall = P(wlkCall);
        component->m_IVRCall = P(ivrCall);
        // Entering the component in the map also passes its clean-up to the fixture's TearDown.
        events.components[P(ivrCall)] = component;
        std::vector<uint8_t> queued = QueueEvent(7, 5, 2);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, queued), 1);
        EXPECT_NE(component->GetStatus() & 0x1u, 0u);
        // Event 3 turns the low status bits from queued, 0x1, into 0x2 and makes no report of its
        // own, so the list still has just the one entry.
        std::vector<uint8_t> ended = QueueEvent(7, 3, 0);
        EXPECT_EQ(ProcessVXRTVRUQueueEventToIVR(context, *ivr, ended), 1);
        EXPECT_EQ(component->GetStatus() & 0x3u, 0x2u);
        EXPECT_EQ(events.queueReports, (std::vector<std::string>{"11 queued 2"}));
    }
}

TEST_F(DialogueEventTest, AnIVRCallArrivalMakesTheTrunkMatrixOfEveryCallManager) {
    IVRLinkContext context = EventContext(kMatchByCallMatrix);
    TestCall ivrCall{.id = 21, .trunk = 32771, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    // The call is handed over directly, so it need not be in the double's call list.
    ProcessCallArrivalAtIVR(context, *ivr, P(ivrCall));
    EXPECT_NE(matrices->FindCallMatrixByTrunk(32771), nullptr);
    links.Unlink(*ivr, 0);
    ProcessCallArrivalAtIVR(context, *ivr, P(ivrCall));
    EXPECT_TRUE(Traced("NO WLK peripheral"));
    EXPECT_EQ(FindCallMatrixByDialogID(context, *ivr, 7), nullptr);
}

struct CorrelationCalls : EventCalls {
    std::map<const Call*, int32_t> selectors;
    std::string GetCorrelationID(const Call*) override { return "CORR-42"; }
    void SetEventSelector(Call* c, int32_t selector) override { selectors[c] = selector; }
};

TEST_F(DialogueEventTest, RequestInstructionAndRunScriptUseTheDialoguesMatrix) {
    CorrelationCalls corr;
    // The context is spelled out because EventContext is bound to the fixture's `events`, and this
    // test needs its own double.
    IVRLinkContext context{*block,
                           links,
                           corr,
                           [this](PeripheralBase& p) { return &p == wlk ? matrices.get() : nullptr; },
                           kMatchByCallMatrix,
                           51};
    TestCall wlkCall{.id = 11, .trunk = -1, .xref = 900, .vruDialogID = -1, .peripheral = wlk};
    TestCall ivrCall{.id = 21, .trunk = 32771, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    corr.calls = {P(wlkCall), P(ivrCall)};

    // No call-manager call on the trunk's matrix yet: the request stays as it is.
    std::vector<uint8_t> request = Message(vxrt::REQUEST_INSTRUCTION, 7, 200);
    // The return value 1 means the dialogue's call was found, not that the message changed: byte
    // 20 is still 0, although the trunk's matrix now exists.
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, request), 1);
    EXPECT_EQ(request[vxrt::kHeaderSize + 20], 0);
    CallMatrix* trunk = matrices->FindCallMatrixByTrunk(32771);
    ASSERT_NE(trunk, nullptr);
    trunk->m_Call = P(wlkCall);
    // Sending the same buffer again shows the difference: once the matrix knows the call-manager
    // call, that call's correlation id is written at offset 20.
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, request), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + vxrt::kHeaderSize + 20)), "CORR-42");
    EXPECT_EQ(corr.selectors[P(wlkCall)], 0);
    std::vector<uint8_t> unknown = Message(vxrt::REQUEST_INSTRUCTION, 8, 200);
    EXPECT_EQ(ProcessVXRTRequestInstrFromIVR(context, *ivr, unknown), 0);

    // RUN_SCRIPT: the port entry of the call folds into the trunk's; the IVR call takes the call type.
    CallMatrix* port = matrices->AddCallMatrix(std::string("CTIP1"), Now());
    port->m_Call = P(wlkCall);
    std::vector<uint8_t> script = Message(vxrt::RUN_SCRIPT, 7, 64);
    Put32(script, 32, 55);
    // The port entry and the trunk entry have the same call, so the script folds CTIP1 into the
    // trunk, and looking up the port afterwards gives the trunk's matrix.
    EXPECT_EQ(ProcessVXRTRunScriptToIVR(context, *ivr, script), 1);
    EXPECT_EQ(trunk->m_CTIPort, "CTIP1");
    EXPECT_EQ(matrices->FindCallMatrixByCTIPort("CTIP1"), trunk);
    EXPECT_EQ(corr.callTypes[P(ivrCall)], 55);
    std::vector<uint8_t> shortScript = Message(vxrt::RUN_SCRIPT, 7, 12);  // no CallTypeID: unchanged
    // A body of 12 bytes ends before offset 32, where the call type is read. The message still
    // counts as handled, and the 55 set earlier stays.
    EXPECT_EQ(ProcessVXRTRunScriptToIVR(context, *ivr, shortScript), 1);
    EXPECT_EQ(corr.callTypes[P(ivrCall)], 55);
}

struct TrunkCalls : EventCalls {
    std::map<int32_t, Call*> onTrunk;
    std::vector<std::string> keys, contexts;
    void SetRouterCallKey(Call* c, int32_t date, int32_t id, int32_t seq) override {
        // Recorded as call id, date, router call id and sequence number, for example
        // "21:150001/4243/3".
        keys.push_back(std::to_string(T(c)->id) + ":" + std::to_string(date) + "/" + std::to_string(id) +
                       "/" + std::to_string(seq));
    }
    void TransferIVRContext(Call* to, Call* from) override {
        // Written in the direction of the transfer, source first, although the parameters name the
        // target first.
        contexts.push_back(std::to_string(T(from)->id) + "->" + std::to_string(T(to)->id));
    }
    Call* FindCallOnTrunk(PeripheralBase&, int32_t trunk) override {
        auto found = onTrunk.find(trunk);
        return found != onTrunk.end() ? found->second : nullptr;
    }
};

TEST_F(DialogueEventTest, QueueServiceAndClearingsKeepTheCallsAndDialoguesCurrent) {
    TrunkCalls trunkCalls;
    auto context = [&](uint32_t method) {
        return IVRLinkContext{
            *block,     links,
            trunkCalls, [this](PeripheralBase& p) { return &p == wlk ? matrices.get() : nullptr; },
            method,     51};
    };
    TestCall wlkCall{.id = 11, .trunk = -1, .xref = 900, .vruDialogID = -1, .peripheral = wlk};
    TestCall ivrCall{.id = 21, .trunk = 32771, .xref = -1, .vruDialogID = 7, .peripheral = ivr};
    trunkCalls.calls = {P(wlkCall), P(ivrCall)};
    trunkCalls.onTrunk[32771] = P(ivrCall);
    std::vector<uint8_t> service = Message(vxrt::VRU_QUEUE_SERVICE, 7, 64);
    // Offsets 16, 20 and 24 hold the date, the router call id and the sequence number of the new
    // router call key.
    Put32(service, 16, 150001);
    Put32(service, 20, 4243);
    Put32(service, 24, 3);

    IVRLinkContext byMatrix = context(kMatchByCallMatrix);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byMatrix, *ivr, service), 1);
    EXPECT_EQ(trunkCalls.keys, (std::vector<std::string>{"21:150001/4243/3"}));

    // Default matching: the IVR call's component is re-keyed and filed again, at the IVR.
    IVRLinkContext byComponent = context(kMatchByVRUComponent);
    auto* component = new VRUComponent(wlk, Now());
    // The router call id has to be set before the component is filed, since the search by router
    // call id depends on it. The service message then moves the component from 4242 to 4243.
    component->SetRouterCallID(block, 4242);
    component->m_IVRCall = P(ivrCall);
    trunkCalls.components[P(ivrCall)] = component;
    HashInVRUComponent(*block, component, 0);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byComponent, *ivr, service), 1);
    EXPECT_EQ(component->GetRouterCallID(), 4243);
    EXPECT_EQ(component->m_SequenceNumber, 3);
    EXPECT_NE(component->GetStatus() & (VRUComponent::kFiled | VRUComponent::kAtIVR), 0u);
    VRUComponentArray byRouterCall;
    // Finding it under the new id shows that it was filed again; changing the field alone would
    // have left it under the old one.
    EXPECT_EQ(FindVRUComponentsByRouterCallID(*block, 4243, byRouterCall, VRUComponent::kAtIVR), 1);
    std::vector<uint8_t> unknown = Message(vxrt::VRU_QUEUE_SERVICE, 8, 64);
    EXPECT_EQ(ProcessVXRTVRUQueueServiceToIVR(byComponent, *ivr, unknown), 0);

    // The call manager's connection at the port clears: the call takes the IVR context of the trunk's call.
    CallMatrix* trunk = matrices->FindCallMatrixByTrunk(32771);
    ASSERT_NE(trunk, nullptr);
    // The port is set through the matrices and not by assigning the field, so that the clearing
    // below can find the entry by port name.
    matrices->SetCTIPort(*trunk, "CTIP1");
    trunk->m_Call = P(wlkCall);
    // Port "ctip1" leads to the matrix, its trunk 32771 to IVR call 21, and the context goes from
    // there to call 11. After that the matrix lets go of the call.
    ProcessCallConnectionClearedAtCTIPort(byMatrix, *wlk, "ctip1", ivr);
    EXPECT_EQ(trunk->m_Call, nullptr);
    EXPECT_EQ(trunkCalls.contexts, (std::vector<std::string>{"21->11"}));

    // The IVR's trunk loses its call: the dialogue of the matrix goes with it.
    trunk->m_Call = P(wlkCall);
    // Opens a dialogue under a fresh router id, with 7 as the IVR's own id, so that there is one
    // for the clearing to end.
    trunk->m_DialogID = AddDialogID(*block, ivr, GetNextDialogID(*block), 7)->m_DialogID;
    ProcessCallClearedOnTrunk(byMatrix, *ivr, 32771);
    EXPECT_EQ(trunk->m_DialogID, -1);
    EXPECT_EQ(trunk->m_Call, nullptr);
    EXPECT_EQ(block->GetDialogList().GetSize(), 0);
    // Trunk 99 has no matrix. The trace names both the IVR, 5001, and the call manager whose
    // matrices were searched, 5000.
    ProcessCallClearedOnTrunk(byMatrix, *ivr, 99);
    EXPECT_TRUE(Traced("ProcessCallClearedOnTrunk(IVRPID=5001): CALL NOT FOUND Trk#=99 PID=5000"));
    // This component is in the test's own double, which TearDown does not look at, so it is
    // unfiled and destroyed here, in that order.
    RemoveVRUComponent(*block, component);
    DestroyObject(component);
}

}  // namespace
