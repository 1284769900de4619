/*
 * Implements the list accessors of the dialogue-failure and VRU queue event messages, a helper
 * that sends a one-event dialogue failure, and the description tables for messages that report how
 * a dialogue or queued task turned out. A list's stored count governs its accessors: it has to be
 * set before entries are written, because an index at or past it is refused. The tables give each
 * message its fields, trace pieces, defaults and counts, and VXRTOutcomeClasses hands out the rows
 * that tie them together.
 */
#include "messages/central/vxrt/vxrt_outcome.h"

namespace vxrt {

// Returns 1 after filling all three outputs from the same index, or 0 with the outputs untouched,
// so callers must test the result before using them.
int VXRTMSGDialogFail::GetEvent(int32_t i, int32_t& did, int32_t& relSeqNo, int32_t& reasonCode) const {
    using namespace dialog_fail;
    // The bound is derived from the message's own NumOfEvents and the capacity, not from the
    // capacity alone. With a bound of 1, index 0 passes and index 1 is refused.
    if (i < 0 || i >= CountedEntries(NumOfEvents, kCapacity)) return 0;
    did = GetInt(DID, i);
    relSeqNo = GetInt(DIDRelSeqNo, i);
    reasonCode = GetInt(ReasonCode, i);
    return 1;
}

// The index comes last here but first in GetEvent. All the parameters are int32_t, so arguments in
// the wrong order still compile.
int VXRTMSGDialogFail::SetEvent(int32_t did, int32_t relSeqNo, int32_t reasonCode, int32_t i) {
    using namespace dialog_fail;
    // Writing never extends the list: an entry beyond the current count is rejected with 0 and
    // nothing is stored.
    if (i < 0 || i >= CountedEntries(NumOfEvents, kCapacity)) return 0;
    SetInt(DID, did, i);
    SetInt(DIDRelSeqNo, relSeqNo, i);
    SetInt(ReasonCode, reasonCode, i);
    return 1;
}

// Call this before SetEvent when the message is to hold more than the single event its defaults
// provide. For two events, set the count to 2 and then fill indexes 0 and 1.
void VXRTMSGDialogFail::SetNumOfEvents(int32_t count) {
    SetCount(dialog_fail::NumOfEvents, count, dialog_fail::kCapacity);
}

// Follows the same contract as GetEvent: 0 means the index lies outside the counted entries and
// point keeps its old value.
int VXRTMSGVRUQueueEvent::GetQueuePoint(int32_t i, int32_t& point) const {
    using namespace vru_queue_event;
    if (i < 0 || i >= CountedEntries(NumQueued, kCapacity)) return 0;
    point = GetInt(QueuePoint, i);
    return 1;
}

// Changes an entry that the count already covers; it does not raise NumQueued. The index is the
// first argument here, unlike in SetEvent.
int VXRTMSGVRUQueueEvent::SetQueuePoint(int32_t i, int32_t point) {
    using namespace vru_queue_event;
    if (i < 0 || i >= CountedEntries(NumQueued, kCapacity)) return 0;
    SetInt(QueuePoint, point, i);
    return 1;
}

// Must precede SetQueuePoint for the entries it is to cover. The VRU_QUEUE_EVENT row has no
// defaults, so no count of 1 is preset as it is for DIALOG_FAIL.
void VXRTMSGVRUQueueEvent::SetNumQueued(int32_t count) {
    SetCount(vru_queue_event::NumQueued, count, vru_queue_event::kCapacity);
}

// Sets only the addressing and the one event. FailureType and the router call key are left to the
// DIALOG_FAIL defaults, so a change to those defaults also changes what this sends.
void SendVXRTDialogFail(VXRTPeripheralLink& peripheral, int32_t rcid, int32_t pid, int32_t did,
                        int32_t relSeqNo, int32_t reasonCode) {
    VXRTMSGDialogFail msg;
    msg.SetRoutingClientAndPeripheralID(rcid, pid);
    // Index 0 depends on the default NumOfEvents of 1. Without it SetEvent would return 0, and the
    // message would go out without these three values.
    msg.SetEvent(did, relSeqNo, reasonCode, 0);
    peripheral.SendVXRTToQTF(msg);
}

namespace {

// --- CALL_EVENT_REPORT
namespace cer = call_event_report;
constexpr const VXRTField* kEventReportFields[] = {&cer::LabelIndex, &cer::Event, &cer::DialogEnds,
                                                   &cer::Cause};
// The arguments are matched to the format by position, so a new value needs its conversion and its
// A() entry at the same place.
const VXRTPiece kEventReportPieces[] = {Fmt(" LabelIndex=%d Event=%d DialogEnds=%d Cause=%d",
                                            A(cer::LabelIndex), A(cer::Event), A(cer::DialogEnds),
                                            A(cer::Cause))};

// --- DIALOG_FAIL
namespace df = dialog_fail;
// NumOfEvents starts at 1 so that the first event can be written without setting a count. The
// three router call key fields start at -1, which keeps an unset key distinct from a key of zeros.
constexpr VXRTDefault kDialogFailDefaults[] = {
    {&df::FailureType, 2}, {&df::NumOfEvents, 1}, {&df::RtrDate, -1}, {&df::RtrCID, -1}, {&df::RCKSeqNo, -1},
};
// Names the field that holds a list length. The trace piece below points to the same field, so the
// two must stay in step.
constexpr const VXRTField* kDialogFailCounts[] = {&df::NumOfEvents};
// Carried16 is described as part of the body, but no trace piece prints it.
constexpr const VXRTField* kDialogFailFields[] = {&df::FailureType, &df::NumOfEvents, &df::Carried16,
                                                  &df::DID,         &df::DIDRelSeqNo, &df::ReasonCode,
                                                  &df::RtrDate,     &df::RtrCID,      &df::RCKSeqNo};
// The router call key is traced before the events. The Counted piece is tied to NumOfEvents and
// repeats its format for the entries, so two events add two DID groups to the text.
const VXRTPiece kDialogFailPieces[] = {
    Fmt(" FailureType=%d NumOfEvents=%d", A(df::FailureType), A(df::NumOfEvents)),
    Fmt(" RtrDate=%d RtrCID=%d RCKSeq#=%d", A(df::RtrDate), A(df::RtrCID), A(df::RCKSeqNo)),
    {PieceKind::Counted,
     " DID=%d DIDRelSeqNo=%d ReasonCode=%d",
     {Each(df::DID), Each(df::DIDRelSeqNo), Each(df::ReasonCode)},
     Condition::Always,
     &df::NumOfEvents},
};

// --- DIALOG_ERROR_CONF, RELEASE_IND
constexpr const VXRTField* kErrorConfFields[] = {&dialog_error_conf::InvokeID, &dialog_error_conf::ErrorCode};
const VXRTPiece kErrorConfPieces[] = {
    Fmt(" InvokeID=%d ErrorCode=%d", A(dialog_error_conf::InvokeID), A(dialog_error_conf::ErrorCode))};
// Carried belongs to the body but is left out of the trace. At revision 0x601 the wire layout
// holds Cause alone after the dialogue header.
constexpr const VXRTField* kReleaseFields[] = {&release_ind::Cause, &release_ind::Carried};
const VXRTPiece kReleasePieces[] = {Fmt(" Cause=%d", A(release_ind::Cause))};

// --- TERMINATE_DIALOG_REQ, TERMINATE_DIALOG_RESP
namespace tq = terminate_dialog_req;
constexpr const VXRTField* kTerminateReqFields[] = {&tq::InvokeID, &tq::Reason};
const VXRTPiece kTerminateReqPieces[] = {Fmt(" InvokeID=%ld Reason=%ld", A(tq::InvokeID), A(tq::Reason))};
namespace tp = terminate_dialog_resp;
// A response whose sender sets no router call key carries -1 in all three parts.
constexpr VXRTDefault kTerminateRespDefaults[] = {{&tp::RtrDate, -1}, {&tp::RtrCID, -1}, {&tp::RCKSeqNo, -1}};
// The key fields do not reach every peer: at revision 0x1200 the wire holds only InvokeID and
// Status, and 0x1201 adds the 12 bytes of the key.
constexpr const VXRTField* kTerminateRespFields[] = {&tp::InvokeID, &tp::Status, &tp::RtrDate, &tp::RtrCID,
                                                     &tp::RCKSeqNo};
const VXRTPiece kTerminateRespPieces[] = {
    Fmt(" InvokeID=%ld Status=%ld", A(tp::InvokeID), A(tp::Status)),
    Fmt(" RtrDate=%d RtrCID=%d RCKSeq#=%d", A(tp::RtrDate), A(tp::RtrCID), A(tp::RCKSeqNo)),
};

// --- VRU_QUEUE_SERVICE, VRU_QUEUE_EVENT
namespace qs = vru_queue_service;
// Carried36 and Carried40 are listed so that the body description covers them, though the trace
// shows only the first five fields.
constexpr const VXRTField* kQueueServiceFields[] = {&qs::RtrDate, &qs::RtrCID,    &qs::RCKSeqNo, &qs::STID,
                                                    &qs::RouteID, &qs::Carried36, &qs::Carried40};
const VXRTPiece kQueueServicePieces[] = {Fmt(" RtrDate=%d RtrCID=%d RCKSeq#=%d STID=%d RouteID=%d",
                                             A(qs::RtrDate), A(qs::RtrCID), A(qs::RCKSeqNo), A(qs::STID),
                                             A(qs::RouteID))};
namespace qe = vru_queue_event;
// Marks NumQueued as the length of the QueuePoint list, the same field that bounds GetQueuePoint
// and SetQueuePoint.
constexpr const VXRTField* kQueueEventCounts[] = {&qe::NumQueued};
constexpr const VXRTField* kQueueEventFields[] = {&qe::Event,   &qe::Info,      &qe::CallTypeID,
                                                  &qe::Carried, &qe::NumQueued, &qe::QueuePoint};
// NumQueued is printed once as a plain value and then drives the Counted piece, where Index()
// supplies the number in brackets and Each() the entry at that position.
const VXRTPiece kQueueEventPieces[] = {
    Fmt(" Event=%d Info=%d CallTypeID=%d NumQueued=%d", A(qe::Event), A(qe::Info), A(qe::CallTypeID),
        A(qe::NumQueued)),
    {PieceKind::Counted,
     " QueuePoint[%d]=%d",
     {Index(), Each(qe::QueuePoint)},
     Condition::Always,
     &qe::NumQueued},
};

// --- GET_QUEUED_TASK_REQ, GET_QUEUED_TASK_RESP (DialogId is the body's DID)
namespace gq = get_queued_task_req;
// The dialogue ID is not listed because it sits in the part of the body common to dialogue
// messages; the trace piece reads it through common::DID.
constexpr const VXRTField* kQueuedTaskReqFields[] = {&gq::InvokeId, &gq::QueueType, &gq::QueueID,
                                                     &gq::PreferredAgent, &gq::ServiceRequested};
// The labels alone take 74 characters, which would leave 6 of an 80-byte piece buffer for six
// numbers. That is why this message's row asks for 120; lengthening the format means checking that
// size again.
const VXRTPiece kQueuedTaskReqPieces[] = {
    Fmt(" InvokeId=%ld DialogId=%ld QueueType=%ld QueueID=%ld PreferredAgent=%ld ServiceRequested=%ld",
        A(gq::InvokeId), A(common::DID), A(gq::QueueType), A(gq::QueueID), A(gq::PreferredAgent),
        A(gq::ServiceRequested))};
namespace gr = get_queued_task_resp;
// Carried24 is the last field of the 28-byte body and is not traced.
constexpr const VXRTField* kQueuedTaskRespFields[] = {&gr::InvokeId, &gr::Reason, &gr::Carried24};
const VXRTPiece kQueuedTaskRespPieces[] = {
    Fmt("InvokeId=%ld DialogId=%ld Reason=%ld", A(gr::InvokeId), A(common::DID), A(gr::Reason))};

// type, name, class, fixed length, dialogue, context, trailing blank, trace head, piece buffer, defaults,
// fields, pieces, ECC length, agent-service count, counts, create
const VXRTClassInfo kOutcomeClasses[] = {
    {CALL_EVENT_REPORT,
     "CALL_EVENT_REPORT",
     "CallEventReport",
     32,
     true,
     false,
     true,
     TraceHead::Dialogue,
     80,
     {},
     kEventReportFields,
     kEventReportPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGCallEventReport>},
    {DIALOG_FAIL, "DIALOG_FAIL", "DialogFail", 3104, false, false, true, TraceHead::Base, 80,
     kDialogFailDefaults, kDialogFailFields, kDialogFailPieces, nullptr, nullptr, kDialogFailCounts,
     CreateVXRT<VXRTMSGDialogFail>},
    {DIALOG_ERROR_CONF,
     "DIALOG_ERROR_CONF",
     "DialogErrorConf",
     24,
     true,
     false,
     true,
     TraceHead::Dialogue,
     80,
     {},
     kErrorConfFields,
     kErrorConfPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGDialogErrorConf>},
    {RELEASE_IND,
     "RELEASE_IND",
     "ReleaseInd",
     36,
     true,
     false,
     true,
     TraceHead::Dialogue,
     80,
     {},
     kReleaseFields,
     kReleasePieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGReleaseInd>},
    {VRU_QUEUE_SERVICE,
     "VRU_QUEUE_SERVICE",
     "VRUQueueService",
     80,
     true,
     false,
     true,
     TraceHead::Dialogue,
     80,
     {},
     kQueueServiceFields,
     kQueueServicePieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGVRUQueueService>},
    {VRU_QUEUE_EVENT,
     "VRU_QUEUE_EVENT",
     "VRUQueueEvent",
     124,
     true,
     false,
     true,
     TraceHead::Dialogue,
     80,
     {},
     kQueueEventFields,
     kQueueEventPieces,
     nullptr,
     nullptr,
     kQueueEventCounts,
     CreateVXRT<VXRTMSGVRUQueueEvent>},
    {TERMINATE_DIALOG_REQ,
     "TERMINATE_DIALOG_REQ",
     "TerminateDialogueReq",
     24,
     true,
     false,
     false,
     TraceHead::Base,
     80,
     {},
     kTerminateReqFields,
     kTerminateReqPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGTerminateDialogueReq>},
    {TERMINATE_DIALOG_RESP,
     "TERMINATE_DIALOG_RESP",
     "TerminateDialogueResp",
     36,
     true,
     false,
     false,
     TraceHead::Base,
     80,
     kTerminateRespDefaults,
     kTerminateRespFields,
     kTerminateRespPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGTerminateDialogueResp>},
    {GET_QUEUED_TASK_REQ,
     "GET_QUEUED_TASK_REQ",
     "GetQueuedTaskReq",
     36,
     true,
     false,
     false,
     TraceHead::Base,
     120,
     {},
     kQueuedTaskReqFields,
     kQueuedTaskReqPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGGetQueuedTaskReq>},
    {GET_QUEUED_TASK_RESP,
     "GET_QUEUED_TASK_RESP",
     "GetQueuedTaskResp",
     28,
     true,
     false,
     false,
     TraceHead::Base,
     80,
     {},
     kQueuedTaskRespFields,
     kQueuedTaskRespPieces,
     nullptr,
     nullptr,
     {},
     CreateVXRT<VXRTMSGGetQueuedTaskResp>},
};

}  // namespace

// DIALOG_FAIL is the one row not marked as a dialogue message, since it names dialogues in its
// event list instead. The terminate and queued-task rows are dialogue messages yet use the Base
// trace head and no trailing blank, so the head cannot be inferred from the dialogue flag. Rows
// are filled by position, with neighbouring flags and null pointers of like type, so a swapped
// pair can compile unnoticed.
std::span<const VXRTClassInfo> VXRTOutcomeClasses() {
    // The span refers to an array with static storage, so it stays valid after the call, and its
    // length follows the table when rows are added.
    return kOutcomeClasses;
}

}  // namespace vxrt
