// The VXRT dialogue forms of qvo-tdm: the get-queued-task exchange between a QTF and the router (filed on
// the call, forwarded, answered, recorded and dropped), the graceful-shutdown mark of calls, the router
// messages taken while a QTF is out of service, and the graceful-shutdown notice and its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/decoders/config_table_rows.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/vxrt/tdm_queued_tasks.h"
#include "flavour/tdm/vxrt/tdm_vxrt_dialogue.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/call/call_pool.h"
#include "model/call/call_test_support.h"
#include "model/call/termination/tcd_record.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "platform/byte_order.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"
#include "routing/peripheral_routing.h"
#include "routing/router_connects.h"
#include "routing/router_dispatch.h"

namespace tdm_vxrt_test_local {

using namespace tdm_vxrt;

constexpr int32_t kRoutingClient = 44;
constexpr int32_t kPID = 5000;
constexpr int32_t kDialog = 77;

// A record layout that fills the record with 0xAB and keeps the dispositions it was built with.
class PatternLayout : public ClosedCallRecordLayout {
  public:
    int32_t Size(const Call&) override { return kTCDFixedPartSize; }
    int32_t Build(Call&, uint8_t* record, int32_t size, int32_t disposition) override {
        dispositions.push_back(disposition);
        std::memset(record, 0xAB, static_cast<size_t>(size));
        return size;
    }
    std::vector<int32_t> dispositions;
};

class GracefulRoutingClients : public CallListServices {
  public:
    bool RoutingClientSupportsGracefulShutdown(PeripheralBase&) override { return graceful; }
    bool graceful = false;
};

struct Record {
    std::vector<uint8_t> bytes;
    int32_t Word(size_t at) const { return static_cast<int32_t>(platform::LoadU32(bytes.data() + at)); }
};

// Peripheral 5000 (a VRU, client type 13) of a TDM node with routing client 44; its QTF is active and runs
// the routing-client service, which is active. The router's messages, the QTF's VXRT frames and the
// queued-task records are recorded.
class TdmVxrtTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
        block->SetPhysicalControllerID(9);
        peripheral = AddPeripheral(kPID, 13);
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = kRoutingClient;
        peripheral->ConfigureRCService(row);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        peripheral->SetStateValue(3);
        RCServiceState& service = peripheral->RCState();
        service.m_RCServiceQVOActivate = false;
        service.m_RCServiceQTFRevision = 0x1261;
        service.m_RCServiceStatus |= kRCActive;
        Peripheral::SetQtfSink(&sink);
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>& wire) {
            router.push_back({type, wire});
        });
        SetClosedCallRecordLayout(&layout);
        SetQueuedTaskRecordSink([this](Peripheral&, const uint8_t* bytes, size_t length) {
            records.push_back({std::vector<uint8_t>(bytes, bytes + length)});
        });
        SetCallListServices(&routingClients);
        InstallTdmVxrtDialogue();
    }
    void TearDown() override {
        SetVXRTDialogueForm(nullptr);
        SetTdmGracefulShutdownNotice(nullptr);
        SetCallListServices(nullptr);
        SetQueuedTaskRecordSink(nullptr);
        SetClosedCallRecordLayout(nullptr);
        SetVXRTRouterSink(nullptr);
        Peripheral::SetQtfSink(nullptr);
        ForgetAllRoutings();
        Call::SetTVLForm(true);
        LnqSetTraceMask(0);
        CallModelTest::TearDown();
        qtf.reset();
    }
    // The QTF sends the message (QTF message type 24).
    int32_t FromQTF(const vxrt::VXRTBaseMSG& msg) {
        const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength());
        const std::vector<uint8_t> body(msg.GetBuffer(), msg.GetBuffer() + length);
        IVRLinkContext context{*block, links, [](PeripheralBase&) { return nullptr; }, kMatchByVRUComponent,
                               42};
        return ProcessVXRTQTFMessage(context, *peripheral, body.data(), body.size());
    }
    // The router sends the message for the peripheral its routing client id names.
    void FromRouter(vxrt::VXRTBaseMSG& msg) {
        Peripheral* named = FindPeripheralByRoutingClientID(msg.GetRoutingClientID());
        RouterDispatch dispatch{msg, named, named, DialogIDOf(msg)};
        DispatchRouterMessage(dispatch);
    }
    Call* DialogueCall(int32_t callID, int32_t dialogID) {
        Call* call = NewActiveCall(callID, peripheral);
        call->SetVRURouterDID(dialogID);
        return call;
    }
    static std::unique_ptr<vxrt::VXRTMSGGetQueuedTaskReq> Request(int32_t did, int32_t invoke,
                                                                  int32_t agent) {
        auto msg = std::make_unique<vxrt::VXRTMSGGetQueuedTaskReq>();
        msg->SetRoutingClientAndPeripheralID(kRoutingClient, kPID);
        msg->SetDialogID(did, 3);
        msg->SetInt(vxrt::get_queued_task_req::InvokeId, invoke);
        msg->SetInt(vxrt::get_queued_task_req::QueueType, 1);
        msg->SetInt(vxrt::get_queued_task_req::QueueID, 2);
        msg->SetInt(vxrt::get_queued_task_req::PreferredAgent, agent);
        msg->SetInt(vxrt::get_queued_task_req::ServiceRequested, 4);
        return msg;
    }
    static std::unique_ptr<vxrt::VXRTMSGGetQueuedTaskResp> Response(int32_t did, int32_t invoke,
                                                                    int32_t reason, int32_t code) {
        auto msg = std::make_unique<vxrt::VXRTMSGGetQueuedTaskResp>();
        msg->SetRoutingClientAndPeripheralID(kRoutingClient, 9);
        msg->SetDialogID(did, 5);
        msg->SetInt(vxrt::get_queued_task_resp::InvokeId, invoke);
        msg->SetInt(vxrt::get_queued_task_resp::Reason, reason);
        msg->SetInt(vxrt::get_queued_task_resp::Carried24, code);
        return msg;
    }
    // The QTF's VXRT frames of the type (the frame: peripheral id, type, a zero word, the body).
    std::vector<peripheral_test::SentMessage> ToQTF(int32_t type) const {
        std::vector<peripheral_test::SentMessage> frames;
        for (const auto& m : sink.sent)
            if (m.type == qtf_requests::QTF_VXRT_MESSAGE && m.Word(qtf_requests::kVXRTType) == type)
                frames.push_back(m);
        return frames;
    }
    static int32_t BodyWord(const peripheral_test::SentMessage& frame, size_t offset) {
        return frame.Word(qtf_requests::kVXRTContent + offset);
    }
    // The router's messages of the type, decoded into their internal form.
    std::vector<std::vector<uint8_t>> AtRouter(int32_t type) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& w : router) {
            if (w.type != type) continue;
            std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
            platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
            EXPECT_TRUE(vxrt::DecodeWZUMsg(w.wire.data(), w.wire.size(), internal.data(), internal.size()));
            out.push_back(internal);
        }
        return out;
    }
    static std::vector<uint32_t> Words(const std::vector<uint8_t>& internal, size_t count) {
        std::vector<uint32_t> words;
        for (size_t i = 0; i < count; ++i) words.push_back(platform::LoadU32(internal.data() + 8 + 4 * i));
        return words;
    }

    struct Wire {
        int32_t type;
        std::vector<uint8_t> wire;
    };
    Peripheral* peripheral = nullptr;
    IVRLinks links;
    std::unique_ptr<QTFCtrlBlock> qtf;
    peripheral_test::RecordingSink sink;
    std::vector<Wire> router;
    PatternLayout layout;
    std::vector<Record> records;
    GracefulRoutingClients routingClients;
};

// The whole exchange: the QTF's request is filed on the dialogue's call and goes to the router unchanged;
// the router's failed pull goes back to the QTF, clears the call's graceful-shutdown mark, yields one record
// of requested disposition 66 with call type 45 and the request's agent, and the request leaves the call.
TEST_F(TdmVxrtTest, AGetQueuedTaskRequestRoundTripsAndAFailedPullIsRecordedOnce) {
    Call* call = DialogueCall(21, kDialog);
    ASSERT_EQ(FromQTF(*Request(kDialog, 900, 5555)), 1);
    ASSERT_EQ(call->GetNumPendingGetQueuedTaskRequests(), 1);
    const GetQTaskReqMsg* filed = call->FindPendingGetQueuedTaskRequest(900);
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->m_AgentSkillTargetID, 5555);
    const auto forwarded = AtRouter(vxrt::GET_QUEUED_TASK_REQ);
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(Words(forwarded[0], 9), (std::vector<uint32_t>{44, 5000, 77, 3, 900, 1, 2, 5555, 4}));
    EXPECT_TRUE(ToQTF(vxrt::GET_QUEUED_TASK_RESP).empty());

    call->SetMarkedForGracefulShutdown();
    FromRouter(*Response(kDialog, 900, 8, 9));
    const auto answers = ToQTF(vxrt::GET_QUEUED_TASK_RESP);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(BodyWord(answers[0], 16), 900);
    EXPECT_FALSE(call->IsMarkedForGracefulShutdown());
    EXPECT_EQ(layout.dispositions, std::vector<int32_t>{kDispositionPickPullError});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes[12], kCallTypePull);
    EXPECT_EQ(records[0].Word(88), 5555);
    EXPECT_EQ(records[0].bytes[11], 0xAB);  // the rest as the builder wrote it
    EXPECT_EQ(records[0].bytes[13], 0xAB);
    EXPECT_EQ(call->GetNumPendingGetQueuedTaskRequests(), 0);
}

// The answer's reason and pick-or-pull code decide the record; reasons 0 and 36 make none and leave the mark,
// and every answer drops the first pending request of its invoke id. Two requests under one invoke id: the
// first one's agent is reported and only the first leaves.
TEST_F(TdmVxrtTest, TheAnswerRecordsByReasonAndCodeAndDropsOnlyTheFirstOfAnInvokeID) {
    struct Case {
        int32_t reason;
        int32_t code;
        int32_t invoke;  // of the answer
        bool recorded;
        uint8_t callType;
        int32_t agent;
    } cases[] = {
        {8, 8, 900, true, kCallTypePick, 1111},
        {8, 7, 900, true, 0, 1111},
        {5, 9, 901, true, kCallTypePull, 0},
        {0, 9, 900, false, 0, 0},
        {36, 9, 900, false, 0, 0},
    };
    for (const Case& c : cases) {
        Call* call = DialogueCall(30, kDialog);
        ASSERT_EQ(FromQTF(*Request(kDialog, 900, 1111)), 1);
        ASSERT_EQ(FromQTF(*Request(kDialog, 900, 2222)), 1);
        call->SetMarkedForGracefulShutdown();
        records.clear();
        FromRouter(*Response(kDialog, c.invoke, c.reason, c.code));
        ASSERT_EQ(records.size(), c.recorded ? 1u : 0u) << c.reason;
        if (c.recorded) {
            EXPECT_EQ(records[0].bytes[12], c.callType) << c.reason << " " << c.code;
            EXPECT_EQ(records[0].Word(88), c.agent) << c.reason;
        }
        EXPECT_EQ(call->IsMarkedForGracefulShutdown(), !c.recorded) << c.reason;
        const bool dropped = c.invoke == 900;
        EXPECT_EQ(call->GetNumPendingGetQueuedTaskRequests(), dropped ? 1 : 2) << c.reason;
        if (dropped) {
            EXPECT_EQ(call->FindPendingGetQueuedTaskRequest(900)->m_AgentSkillTargetID, 2222);
        }
        peripheral->Calls().RemoveActiveCall(call);
        ASSERT_TRUE(CallPool::Find(*peripheral)->Free(call));
    }
}

// A request the node cannot take never reaches the router: no call holds the dialogue (reason 36) or the
// routing-client service is down (reason 8, with the warning event); the QTF hears the request's DID,
// InvokeId and relative sequence number -1.
TEST_F(TdmVxrtTest, ARefusedRequestIsAnsweredToTheQTFWithItsReason) {
    struct Case {
        bool serviceActive;
        int32_t reason;
    } cases[] = {{true, kReasonNoActiveCall}, {false, kReasonRCServiceInactive}};
    for (const Case& c : cases) {
        sink.sent.clear();
        if (!c.serviceActive) peripheral->RCState().m_RCServiceStatus &= ~kRCActive;
        EXPECT_EQ(FromQTF(*Request(88, 901, 1)), 0);
        const auto answers = ToQTF(vxrt::GET_QUEUED_TASK_RESP);
        ASSERT_EQ(answers.size(), 1u) << c.reason;
        EXPECT_EQ(BodyWord(answers[0], 0), kRoutingClient);
        EXPECT_EQ(BodyWord(answers[0], 4), kPID);
        EXPECT_EQ(BodyWord(answers[0], 8), 88);
        EXPECT_EQ(BodyWord(answers[0], 12), -1);
        EXPECT_EQ(BodyWord(answers[0], 16), 901);
        EXPECT_EQ(BodyWord(answers[0], 20), c.reason);
    }
    EXPECT_TRUE(AtRouter(vxrt::GET_QUEUED_TASK_REQ).empty());
}

// An answer for a peripheral whose QTF is out of service only raises the warning event, outside the
// maintenance mode; the pending request is dropped all the same. In the maintenance mode, with a routing
// client that supports graceful shutdown, it is taken.
TEST_F(TdmVxrtTest, AnAnswerForAnInactiveQTFIsTakenOnlyInAGracefulMaintenanceMode) {
    Call* call = DialogueCall(21, kDialog);
    ASSERT_EQ(FromQTF(*Request(kDialog, 900, 5555)), 1);
    ASSERT_EQ(FromQTF(*Request(kDialog, 901, 6666)), 1);
    peripheral->SetStateValue(0);
    FromRouter(*Response(kDialog, 900, 8, 9));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(call->GetNumPendingGetQueuedTaskRequests(), 1);

    info->GetGlobalObject()->SetMaintenanceModeState(2);
    routingClients.graceful = true;
    FromRouter(*Response(kDialog, 901, 8, 9));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Word(88), 6666);
    EXPECT_EQ(call->GetNumPendingGetQueuedTaskRequests(), 0);
    info->GetGlobalObject()->SetMaintenanceModeState(0);
}

// A NEW_CALL for a call marked for graceful shutdown goes no further and the call keeps its mark; an
// unmarked call's goes to the router.
TEST_F(TdmVxrtTest, ANewCallOfAMarkedCallIsNotRoutedAgain) {
    Call* marked = DialogueCall(21, kDialog);
    marked->SetMarkedForGracefulShutdown();
    DialogueCall(22, 78);
    vxrt::VXRTMSGNewCall again;
    again.SetRoutingClientAndPeripheralID(kRoutingClient, kPID);
    again.SetDialogID(kDialog, 1);
    EXPECT_EQ(FromQTF(again), 0);
    EXPECT_TRUE(marked->IsMarkedForGracefulShutdown());
    EXPECT_TRUE(AtRouter(vxrt::NEW_CALL).empty());
    again.SetDialogID(78, 1);
    EXPECT_EQ(FromQTF(again), 1);
    EXPECT_EQ(AtRouter(vxrt::NEW_CALL).size(), 1u);
}

// The router's answers for a routed call clear its mark: a DIALOG_FAIL with two failure events clears both
// calls', a RELEASE_IND its call's (the blind-consult flag not set).
TEST_F(TdmVxrtTest, DialogueFailuresAndReleasesClearTheMarkOfTheirCalls) {
    std::vector<Call*> calls;
    for (int32_t i = 0; i < 3; ++i) {
        Call* call = NewActiveCall(100 + i, peripheral);
        CSTAConnectionRecord source;
        MakeConnectionIDRecord(&source, 100 + i, "4001");
        call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, 3, 0);
        call->SetMarkedForGracefulShutdown();
        RoutedConnection connection;
        connection.callID = 100 + i;
        connection.deviceID = "4001";
        connection.deviceIDType = 0;
        RoutedCallObj* routed =
            RoutingOf(*peripheral).Client().AddRoutedCall(901 + i, &connection, 100 + i, true);
        ASSERT_NE(routed, nullptr);
        ASSERT_EQ(CallOfRoutedConnection(*peripheral, *routed), call);
        calls.push_back(call);
    }
    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(kRoutingClient, 9);
    fail.SetInt(vxrt::dialog_fail::FailureType, 2);
    fail.SetNumOfEvents(2);
    fail.SetEvent(901, 0, 5, 0);
    fail.SetEvent(902, 0, 5, 1);
    FromRouter(fail);
    EXPECT_FALSE(calls[0]->IsMarkedForGracefulShutdown());
    EXPECT_FALSE(calls[1]->IsMarkedForGracefulShutdown());
    EXPECT_TRUE(calls[2]->IsMarkedForGracefulShutdown());
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(kRoutingClient, 9);
    release.SetDialogID(903, 0);
    FromRouter(release);
    EXPECT_FALSE(calls[2]->IsMarkedForGracefulShutdown());
}

// The graceful-shutdown notice lists its peripherals (golden: RCID 0, the physical controller, the count
// as 16 bits at 8, the ids from 12); the router's answer is taken whatever its routing client id names, and
// a notice from the router is an invalid type.
TEST_F(TdmVxrtTest, TheGracefulShutdownNoticeListsItsPeripheralsAndItsAnswerIsTakenFromAnyRoutingClient) {
    ASSERT_TRUE(GetTdmGracefulShutdownNotice().SendKQGracefulShutdownInd({5000, 5002}));
    const auto notices = AtRouter(vxrt::KQ_GRACEFUL_SHUTDOWN);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Words(notices[0], 2), (std::vector<uint32_t>{0, 9}));
    EXPECT_EQ(platform::LoadU16(notices[0].data() + 8 + 8), 2);
    EXPECT_EQ(platform::LoadU32(notices[0].data() + 8 + 12), 5000u);
    EXPECT_EQ(platform::LoadU32(notices[0].data() + 8 + 16), 5002u);

    vxrt::VXRTMSGKQGracefulShutdownResp answer;
    answer.SetRoutingClientAndPeripheralID(999, 9);
    FromRouter(answer);
    EXPECT_TRUE(Traced("ProcessVXRTMsgs - Received KQ Graceful shutdown response from Router"));
    vxrt::VXRTMSGKQGracefulShutdownInd fromRouter;
    fromRouter.SetRoutingClientAndPeripheralID(kRoutingClient, 9);
    FromRouter(fromRouter);
    EXPECT_TRUE(Traced("Peripheral::ProcessVXRTMessage: Invalid message type = 57"));
}

// On a linked IVR node with router message tracing on, the answers this flavour handles (types 56 and 60)
// are traced as messages, not as invalid types; a type nobody handles (57) still is.
TEST_F(TdmVxrtTest, TheFlavoursRouterMessagesAreTracedAsMessagesOnALinkedNode) {
    GlobalInformation& info = *GetGlobalInformation();
    const int32_t nodeType = info.GetClientType();
    info.SetClientType(51);
    info.PeekGlobalObject()->SetTraceRCMessages(1);
    vxrt::VXRTMSGKQGracefulShutdownResp shutdown;
    const std::unique_ptr<vxrt::VXRTMSGGetQueuedTaskResp> answer = Response(kDialog, 1, 0, 8);
    vxrt::VXRTMSGKQGracefulShutdownInd notice;
    const struct {
        vxrt::VXRTBaseMSG* msg;
        int shown;
        int invalid;
    } cases[] = {{answer.get(), 1, 0}, {&shutdown, 1, 0}, {&notice, 0, 1}};
    for (const auto& c : cases) {
        const int shown = TraceCount("ProcessVXRTMsgs: "), invalid = TraceCount("Invalid message type");
        TraceLinkedNodeRouterMessage(*c.msg);
        EXPECT_EQ(TraceCount("ProcessVXRTMsgs: ") - shown, c.shown) << c.msg->GetType();
        EXPECT_EQ(TraceCount("Invalid message type") - invalid, c.invalid) << c.msg->GetType();
    }
    info.PeekGlobalObject()->SetTraceRCMessages(0);
    info.SetClientType(nodeType);
}

// The pending requests travel with their call in the TDM member list: duplicates in arrival order, the
// first of an invoke id found and removed first.
class TdmQueuedTaskTransferTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        CallModelTest::SetUp();
        Call::SetTVLForm(false);
    }
    void TearDown() override {
        Call::SetTVLForm(true);
        CallModelTest::TearDown();
    }
};

TEST_F(TdmQueuedTaskTransferTest, PendingRequestsSurviveAStateTransfer) {
    Call* call = NewActiveCall(21);
    call->ClearFieldTables();
    for (const auto& [invoke, agent] : {std::pair{900, 1900}, std::pair{900, 2900}, std::pair{901, 1901}}) {
        auto* request = new GetQTaskReqMsg(invoke, agent);
        request->Register();
        call->AddPendingGetQueuedTaskRequest(request);
    }
    // The peripheral's timers stay out of this state (the timer service is not part of it).
    for (int32_t kind = 1; kind <= 21; ++kind) {
        if (PeripheralTimer* timer = peripheral->GetTimer(kind)) timer->Cancel();
    }
    transfer_test::StateRecords state;
    uint32_t sent = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&state, &sent), 1);
    controller_test::DestroyModel(info);
    const int received = transfer_test::ReceiveStateRecords(state);
    if (received != 1)
        for (const auto& record : outputs.displayed)
            std::printf("%s\n", LnqPlainEventText(record.data()).c_str());
    ASSERT_EQ(received, 1);
    EXPECT_EQ(TransferBuilder().ComputeChecksum(1), sent);
    auto* owner = dynamic_cast<Peripheral*>(info->PeekQVOCtrlBlock()->FindPeripheral(5));
    ASSERT_NE(owner, nullptr);
    auto* back = static_cast<Call*>(owner->Calls().FindCall(21));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetNumPendingGetQueuedTaskRequests(), 3);
    EXPECT_EQ(back->FindPendingGetQueuedTaskRequest(900)->m_AgentSkillTargetID, 1900);
    back->RemovePendingGetQueuedTaskRequest(900);
    EXPECT_EQ(back->FindPendingGetQueuedTaskRequest(900)->m_AgentSkillTargetID, 2900);
    EXPECT_EQ(back->GetNumPendingGetQueuedTaskRequests(), 2);
    back->RemovePendingGetQueuedTaskRequest(999);  // none: nothing happens
    EXPECT_EQ(back->GetNumPendingGetQueuedTaskRequests(), 2);
    EXPECT_EQ(back->FindPendingGetQueuedTaskRequest(901)->m_AgentSkillTargetID, 1901);
}

// A call that ends leaves its unanswered requests behind: the pool's next call starts without any.
TEST_F(TdmQueuedTaskTransferTest, AReusedCallStartsWithoutTheRequestsOfTheCallBefore) {
    Call* call = NewActiveCall(21);
    auto* request = new GetQTaskReqMsg(900, 1900);
    request->Register();
    call->AddPendingGetQueuedTaskRequest(request);
    peripheral->Calls().RemoveActiveCall(call);
    CallPool* pool = CallPool::Find(*peripheral);
    ASSERT_TRUE(pool->Free(call));
    std::vector<Call*> reused;
    for (int32_t id = 30; id < 30 + pool->GetNumAllocated(); ++id) reused.push_back(pool->Allocate(id));
    ASSERT_NE(std::find(reused.begin(), reused.end(), call), reused.end());
    EXPECT_EQ(call->GetNumPendingGetQueuedTaskRequests(), 0);
    EXPECT_EQ(call->FindPendingGetQueuedTaskRequest(900), nullptr);
}

}  // namespace tdm_vxrt_test_local

namespace tdm_vxrt_test_local {

// The data the router's CONNECT gives one party of a conference reach every party.
TEST_F(TdmVxrtTest, TheRoutersCallDataReachEveryPartyOfTheConference) {
    Call* controller = NewActiveCall(40, peripheral);
    controller->SetConferenceControllerCall();
    Call* a = NewActiveCall(41, peripheral);
    Call* b = NewActiveCall(42, peripheral);
    ASSERT_NE(controller->AddConferenceParty(Connection(41, "6001"), a, 0), nullptr);
    ASSERT_NE(controller->AddConferenceParty(Connection(42, "6002"), b, 0), nullptr);
    Call::PeripheralVariables variables = {};
    std::snprintf(variables[4], sizeof variables[4], "%s", "routed");
    a->SetPeripheralVariables(&variables, 1, 0);
    tdm_vxrt::TdmVXRTDialogueForm form;
    form.RouterCallDataTaken(*a, &variables, 1, {}, 0);
    EXPECT_STREQ(b->GetPeripheralVariable(4), "routed");
}

}  // namespace tdm_vxrt_test_local

namespace tdm_vxrt_test_local {

// A second peripheral of the node whose QTF serves its routing client (the fixture's settings).
class TdmConnectForwardTest : public TdmVxrtTest {
  protected:
    Peripheral* Served(int32_t id, int32_t clientType, int32_t routingClient) {
        Peripheral* added = AddPeripheral(id, clientType);
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = routingClient;
        added->ConfigureRCService(row);
        qtfs.push_back(std::make_unique<QTFCtrlBlock>(static_cast<int32_t>(qtfs.size()) + 2, 12, "qtf2"));
        EXPECT_TRUE(added->SetQTFCtrlBlock(qtfs.back().get()));
        added->SetStateValue(3);
        RCServiceState& service = added->RCState();
        service.m_RCServiceQVOActivate = false;
        service.m_RCServiceQTFRevision = 0x1261;
        service.m_RCServiceStatus |= kRCActive;
        return added;
    }
    void TearDown() override {
        TdmVxrtTest::TearDown();
        qtfs.clear();
    }
    std::vector<std::unique_ptr<QTFCtrlBlock>> qtfs;
};

// A CONNECT of a dialogue its QTF runs: a media-routing peripheral (client type 47) reports the dialogue
// connected to the router (event 8, dialogue id, sequence -1) before the QTF hears the CONNECT, when the
// service type has bit 0; another service type, or another client type, reports nothing. The forwarding
// traces of the common form are not written.
TEST_F(TdmConnectForwardTest, AMediaRoutingPeripheralReportsTheConnectedDialogueFirst) {
    Served(5001, 47, 45);
    struct Case {
        int32_t rcid;
        int32_t svcType;
        size_t reports;
    };
    const Case cases[] = {{45, 1, 1}, {45, 3, 1}, {45, 2, 0}, {kRoutingClient, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rcid << " " << c.svcType);
        router.clear();
        sink.sent.clear();
        vxrt::VXRTMSGConnect connect;
        connect.SetRoutingClientAndPeripheralID(c.rcid, 9);
        connect.SetDialogID(88, 4);
        connect.SetInt(vxrt::connect::SvcType, c.svcType);
        FromRouter(connect);
        const auto reports = AtRouter(vxrt::CALL_EVENT_REPORT);
        ASSERT_EQ(reports.size(), c.reports);
        if (c.reports == 1) {
            EXPECT_EQ(Words(reports[0], 4), (std::vector<uint32_t>{45, 9, 88, 0xFFFFFFFFu}));
            EXPECT_EQ(platform::LoadU32(reports[0].data() + 8 + vxrt::call_event_report::Event.offset), 8u);
        }
        EXPECT_EQ(ToQTF(vxrt::CONNECT).size(), 1u);
    }
    EXPECT_FALSE(Traced("ProcessVXRTMsgs: CONNECT Forward Response to QTF"));
}

// A VRU_CONNECT that goes on to the QTF first gives the call of its dialogue the answer's call GUID.
TEST_F(TdmConnectForwardTest, AVRUConnectGivesTheDialoguesCallItsCallGUID) {
    Call* call = DialogueCall(21, kDialog);
    Call* other = DialogueCall(22, 78);
    vxrt::VXRTMSGVRUConnect connect;
    connect.SetRoutingClientAndPeripheralID(kRoutingClient, 9);
    connect.SetDialogID(kDialog, 4);
    connect.SetText(vxrt::vru_connect::CallGUID, "0123456789ABCDEF0123456789ABCDEF");
    FromRouter(connect);
    EXPECT_EQ(ToQTF(vxrt::VRU_CONNECT).size(), 1u);
    EXPECT_STREQ(call->GetSCTCallGUID(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_TRUE(other->GetSCTCallGUID() == nullptr || other->GetSCTCallGUID()[0] == '\0');
    EXPECT_FALSE(Traced("ProcessVXRTMsgs: VRU_CONNECT Forward Response to QTF"));
}

// A routed CONNECT leaves the call without a pre-call invoke id (qvo-tdm calls have none) and its trace
// carries no InvokeID item; the call's graceful-shutdown mark is cleared.
TEST_F(TdmVxrtTest, ARoutedConnectTakesNoPreCallInvokeID) {
    info->GetGlobalObject()->SetDisplayRouteMsg(1);
    Call* call = NewActiveCall(100, peripheral);
    CSTAConnectionRecord source;
    MakeConnectionIDRecord(&source, 100, "4001");
    call->SetSourceConnection(&source, nullptr, -1, -1, 3, 0, 3, 0);
    call->SetMarkedForGracefulShutdown();
    const int32_t invokeBefore = call->GetPreCallInvokeId();
    RoutedConnection connection;
    connection.callID = 100;
    connection.deviceID = "4001";
    connection.deviceIDType = 0;
    ASSERT_NE(RoutingOf(*peripheral).Client().AddRoutedCall(901, &connection, 100, true), nullptr);
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(kRoutingClient, kPID);
    connect.SetDialogID(901, 4);
    connect.SetInt(vxrt::connect::InvokeID, 555);
    connect.SetText(vxrt::connect::Label, "4100", 0);
    ProcessConnect(*peripheral, connect);
    EXPECT_EQ(call->GetPreCallInvokeId(), invokeBefore);
    EXPECT_FALSE(call->IsMarkedForGracefulShutdown());
    EXPECT_EQ(TraceCount("KWV_CONNECT: RCID=44 CID=100 XRefID=901 "), 1);
    EXPECT_FALSE(Traced("InvokeID="));
    info->GetGlobalObject()->SetDisplayRouteMsg(0);
}

// A routed VRU_CONNECT with a second label warns under its own handler name; a CONNECT keeps its own.
TEST_F(TdmVxrtTest, TheMultipleLabelWarningOfAVRUConnectNamesItsHandler) {
    LnqSetTraceMask(0xFFFFFFFF);
    vxrt::VXRTMSGVRUConnect vru;
    vru.SetRoutingClientAndPeripheralID(kRoutingClient, kPID);
    vru.SetDialogID(kDialog, 4);
    vru.SetText(vxrt::vru_connect::Label, "4001", 0);
    vru.SetText(vxrt::vru_connect::Label, "4002", 1);
    ProcessVRUConnect(*peripheral, vru);
    EXPECT_EQ(TraceCount("ProcessVRUConnect - multiple labels not supported (XRefID=77)."), 1);
    EXPECT_FALSE(Traced("ProcessConnect - multiple labels not supported"));

    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(kRoutingClient, kPID);
    connect.SetDialogID(kDialog + 1, 4);
    connect.SetText(vxrt::connect::Label, "4001", 0);
    connect.SetText(vxrt::connect::Label, "4002", 1);
    ProcessConnect(*peripheral, connect);
    EXPECT_EQ(TraceCount("ProcessConnect - multiple labels not supported (XRefID=78)."), 1);
}

}  // namespace tdm_vxrt_test_local
