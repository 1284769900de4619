/*
 * Handles a call-cleared event from the peripheral: finds the calls it concerns, tells the CTI
 * side and ends or delays each call. CSTACallClearedEvent drives the work: it looks calls up by
 * call id and by connection, and ClearOne puts those other than the active call through the
 * network-transfer rule. ProcessCSTACallClearedEvent then acts by the peripheral's client type,
 * with a separate path for VRU calls that first merges the private data sent with the event. One
 * ClearedEvent carries the event's private image and its progress marks from call to call, so the
 * event is relayed for at most one call.
 */
#include "events/call_road/csta_call_cleared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(NetworkTransferRouting)
QVO_SEAM_DEFINE(DummyTransferredEvents)

namespace {

// This value on a call changes three things: TakeCause will not overwrite it,
// CSTANetworkTransferCallCleared takes the call through its full rule, and that rule then also
// clears the consultation call when no post-route is pending.
constexpr int32_t kNetworkBlindTransferCause = 1034;

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// Tests the type of the running process. ProcessCSTACallClearedEvent switches on the peripheral's
// client type instead, which uses some of the same numbers, so the two tests are not
// interchangeable.
bool IVRProcess() {
    const int32_t kq = call_env::KQClientType();
    return kq == 51 || kq == 52;
}

bool SimplifiedTrace() {
    return IVRProcess() && call_env::TraceSimplified();
}

// Without a global object the trace counts as off, so callers need no check of their own.
bool TraceNCT() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTraceNCT() != 0;
}

char TF(bool value) {
    return value ? 'T' : 'F';
}

// Body type 54 is the layout used for this event throughout. The lookup result is dereferenced as
// it is, so the layout table must hold an entry for 54.
size_t CauseAt() {
    return CauseOffset(*FindBodyLayout(54));
}

int32_t ImageCause(const CSTAImage& image) {
    return ReadBodyInt32(image, CauseAt());
}

// ---- the VRU record reader ----

class Cursor {
  public:
    // The cursor borrows the buffer and the reporter; both must outlive it. It walks forward from
    // begin, and a read that fails leaves the position where it was, or just past a length already
    // read.
    Cursor(const uint8_t* begin, const uint8_t* end, CSTAReadReporter* reporter)
        : m_At(begin), m_End(end), m_Reporter(reporter) {}
    // Compares the size with the bytes left instead of advancing the pointer first, so a huge size
    // cannot move it out of the buffer. This relies on the position never passing the end, which
    // holds because every advance follows a successful check.
    bool Fits(size_t size) {
        if (static_cast<size_t>(m_End - m_At) >= size) return true;
        ReportCSTARefusal(m_Reporter, kCSTAReadPrivateShort, "VRUPrivateCallClearedData_t");
        return false;
    }
    bool Word(uint32_t* value) {
        if (!Fits(4)) return false;
        *value = platform::LoadU32(m_At);
        m_At += 4;
        return true;
    }
    // Reinterprets the unsigned word as signed, so the bytes FF FF FF FF arrive as -1, the value
    // ApplyVRUData treats as not supplied for the sequence number and the call type.
    bool Int(int32_t* value) {
        uint32_t word = 0;
        if (!Word(&word)) return false;
        *value = static_cast<int32_t>(word);
        return true;
    }
    // At most `capacity` - 1 characters to their NUL, bounded by the used length.
    bool String(char* text, size_t capacity) {
        // The two-byte length must itself fit before it can be read; the whole slot is checked
        // afterwards, once its size is known.
        if (!Fits(2)) return false;
        const size_t length = platform::LoadU16(m_At);
        // The slot holds the two-byte length, the characters and at least one more byte, rounded
        // up to a multiple of four. Length 5 gives 11 & ~3 = 8; length 2 gives 8 & ~3 = 8; length
        // 0 gives 4.
        const size_t size = (length + 6) & ~size_t{3};
        if (!Fits(size)) return false;
        const char* chars = reinterpret_cast<const char*>(m_At + 2);
        // Stopping at capacity - 1 leaves room for the terminator written below. The slot is at
        // least four bytes and has been checked, so the subtraction from the end cannot go
        // negative.
        const size_t taken = strnlen(chars, std::min(static_cast<size_t>(m_End - (m_At + 2)), capacity - 1));
        std::memcpy(text, chars, taken);
        text[taken] = 0;
        // Advances by the whole slot, not by the characters taken, so that a text cut short by the
        // capacity still leaves the cursor on the next field.
        m_At += size;
        return true;
    }
    bool ECC(int32_t* size, uint8_t* data) {
        int32_t claimed = 0;
        if (!Int(&claimed)) return false;
        // The range is checked while the value is still signed; a negative size turned into size_t
        // would become enormous and spoil the padding sum and the copy below.
        if (claimed < 0 || claimed > 2000) {
            ReportCSTARefusal(m_Reporter, kCSTAReadECCLength, "VRUPrivateCallClearedData_t ECC size");
            return false;
        }
        // Rounds the data up to a multiple of four; the 4 taken off is the size word that Int has
        // already consumed. A size of 5 gives (12 & ~3) - 4 = 8, and a size of 0 gives 0.
        const size_t padded = ((static_cast<size_t>(claimed) + 7) & ~size_t{3}) - 4;
        if (!Fits(padded)) return false;
        std::memcpy(data, m_At, static_cast<size_t>(claimed));
        *size = claimed;
        m_At += padded;
        return true;
    }

  private:
    const uint8_t* m_At;
    const uint8_t* m_End;
    CSTAReadReporter* m_Reporter;
};

// ---- the CTI relay ----

// The relayed cause of a call-cleared event for the call.
int32_t RewrittenCause(const Call& call, int32_t cause) {
    return CSTACTIEventCause(cause, call.GetEventCause(), call.GetRNAReasonCodeReceived(), call.GetState());
}

// State shared by all calls that one event touches. The image is a copy of its own, so rewriting
// the cause leaves the context's image as received. Once relayed is set, ClearOne relays nothing
// more; found decides whether the event ends up handled as one without a call.
struct ClearedEvent {
    CstaEventContext& context;
    std::unique_ptr<CSTAImage> image;  // the event with its cause as relayed
    bool relayed = false;
    bool found = false;
};

// Relays the event (cause rewritten for the call), or traces that an IVR call manager's call at the VRU
// is not reported.
void RelayFor(ClearedEvent& event, Call& call) {
    // This test comes before the one for configured servers and returns without setting relayed,
    // so a later call of the same event can still be the one that is relayed.
    if (call.HasVRUComponent()) {
        if (SimplifiedTrace())
            LNQTraceMessage(
                "CSTACallClearedEvent - !INFORM! - CID:%d(0x%x) on PID:%d will NOT BE reported to CTI Server "
                "since it is at the VRU.",
                call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
        return;
    }
    if (!CTIServersConfigured()) return;
    // The rewritten cause stays in the shared image. ProcessCSTACallClearedEvent and any ClearOne
    // that follows therefore read the relayed cause, not the one received.
    WriteBodyInt32(*event.image, CauseAt(), RewrittenCause(call, ImageCause(*event.image)));
    SendCTICSTAMessage(&event.context.connection, 0, nullptr, *event.image, &call, nullptr, nullptr);
    event.relayed = true;
}

// Step 4 of the handler for one call.
void ClearOne(ClearedEvent& event, Call& call) {
    Peripheral& peripheral = *event.context.peripheral;
    // The mark is good for one event: it makes this event pass without effect and is reset, so the
    // next event for the same call is processed normally. The call still counts as found, because
    // the callers set that before coming here.
    if (IVRProcess() && call.IsDummyCallClearedFired()) {
        call.ResetDummyCallClearedFired();
        return;
    }
    // Taken before the transfer rule runs, so the decision to relay rests on the call as it stood
    // when the event reached it.
    const bool cti = call.IsCTICallOrConferencedCTICall();
    int32_t delay = 0;
    // With cause 52 the transfer rule is not consulted, so delay stays 0 and the event can be
    // relayed at once. A network consult is instead given this call's id and marked, which records
    // on it that the original call has gone.
    if (ImageCause(*event.image) == 52) {
        if (Call* consult = call.GetConsultationCall(); consult != nullptr && consult->IsNetworkConsult()) {
            consult->SetOldCallID(call.GetCallID());
            consult->SetCOCCleared(1);
        }
    } else {
        delay = CSTANetworkTransferCallCleared(peripheral, call);
    }
    // A delay of 1 holds back the relay and keeps the active CTI mark.
    if (cti && !event.relayed && delay == 0) RelayFor(event, call);
    if (delay == 0) call.ClearActiveCTICall();
    // Runs whatever the delay is, so even a delayed call goes through the handling for its client
    // type.
    ProcessCSTACallClearedEvent(event.context.connection, call, *event.image, event.context.area2);
}

// Merges the VRU's data into the call. The key's date and id, the variables and the ECC data are
// overwritten unconditionally, while the other fields have a value meaning "keep what the call
// has": -1, an empty text or 0.
void ApplyVRUData(Call& call, const VRUCallClearedData& data) {
    const RouterCallKey key{static_cast<int32_t>(data.routerDate), static_cast<int32_t>(data.routerCallID)};
    // A sequence number of -1 keeps the call's own: a call at 7 that receives -1 stays at 7, while
    // its date and id are still replaced.
    call.SetRouterCallKey(
        key, data.sequenceNumber != -1 ? data.sequenceNumber : call.GetRouterCallKeySequenceNumber());
    if (data.callTypeID != -1) call.SetCallTypeID(data.callTypeID);
    if (data.calledParty[0] != 0) call.SetDigitsDialed(data.calledParty, 0);
    if (data.peripheralCallType != 0) call.SetPeripheralCallType(data.peripheralCallType);
    Call::PeripheralVariables variables;
    for (size_t i = 0; i < kCallVariableCount; ++i)
        std::memcpy(variables[i], data.variables[i], kCallVariableSize);
    call.SetPeripheralVariables(&variables, 1, 0);
    call.SetECCBindata(data.eccSize, data.ecc);
    call.SetECCPayloadID(data.eccPayloadID);
    // Sent last, so that the CTI clients are told once, after all the fields have been set.
    if (CTIServersConfigured()) GetCtiCallEvents().SendCallDataUpdate(call, 0, 0);
}

// Both formats below take the same seven arguments in the same order and with the same types; a
// change to one must be made to the other and to the argument list.
void TraceVRUData(const VRUCallClearedData& data) {
    if (!call_env::DisplayCSTACallEventMsg()) return;
    char line[1024];
    // The TDM program names the router call key's parts one by one.
    const char* format =
        Call::IsTVLForm()
            ? "VRUPrivateCallClearedData_t: PLQ(RtrDate=%lu,RtrCID=%lu,RCKSeq#=%d) CallTypeID=%d, "
              "JVNCalledParty#=%s, ECCSize=%d PeripheralCallType=%d"
            : "VRUPrivateCallClearedData_t: PLQCallID_Date=%lu PLQCallID_ID=%lu PLQCallID_Seq#:%d "
              "CallTypeID=%d JVNCalledParty#=%s ECCSize=%d PeripheralCallType=%d";
    int used = std::snprintf(line, sizeof line, format, static_cast<unsigned long>(data.routerDate),
                             static_cast<unsigned long>(data.routerCallID), data.sequenceNumber,
                             data.callTypeID, data.calledParty, data.eccSize, data.peripheralCallType);
    if (call_env::TracePeriphVars()) {
        // snprintf returns the length it wanted to write, not what fitted. If used becomes 1030
        // with a buffer of 1024, the loop ends before line + used could point past the buffer; a
        // negative result for the first part also stops it.
        for (size_t i = 0; i < kCallVariableCount && used > 0 && static_cast<size_t>(used) < sizeof line; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " PV%zu=%s", i + 1,
                                  data.variables[i]);
    }
    // Passed through "%s" because the line holds text from the event, in which a percent sign
    // would otherwise be taken as a format.
    LNQTraceMessage("%s", line);
}

// The cause a cleared call takes: a network blind transfer keeps its own.
void TakeCause(Call& call, int32_t cause) {
    if (call.GetEventCause() != kNetworkBlindTransferCause) call.SetEventCause(cause);
}

// The cause of a VRU call's own simulated clearing, -1 when no rule applies.
int32_t SimulatedCause(const Call& call) {
    const int32_t cause = RewrittenCause(call, -1);
    return cause;
}

// Applies the private data first, so the data update goes out and the call holds its final values
// before it is cleared. Data that cannot be read is traced and skipped, and the clearing goes on
// without it.
void ProcessVRUCall(const CSTAConnectionRecord& cleared, Call& call, const CSTAImage& image,
                    const uint8_t* area2) {
    (void)cleared;
    const int32_t lci = ReadBodyInt32(image, LocalConnectionInfoOffset(*FindBodyLayout(54)));
    const int32_t cause = ImageCause(image);
    auto data = std::make_unique<VRUCallClearedData>();
    if (area2 != nullptr) {
        if (ReadVRUCallClearedData(area2, data.get(), nullptr)) {
            TraceVRUData(*data);
            ApplyVRUData(call, *data);
        } else {
            QVOTraceMessage(
                FAIL_CSTA,
                "ProcessCSTACallClearedEvent - Invalid VRUPrivateCallClearedData_t (used length %d) for "
                "CallID=%d on PID:%d.",
                PrivateDataLength(area2), call.GetCallID(), call.GetPeripheralID());
        }
    }
    ProcessVRUCallClearing(call, lci, cause, &TakeCause);
}

}  // namespace

// Chooses how a VRU call ends: at once, after removing a component that has no partner call, or
// later, when its partner call has arrived or taken over its context. The cause is stored through
// storeCause, so the caller sets the rule for keeping an earlier one; ProcessVRUCall passes
// TakeCause.
void ProcessVRUCallClearing(Call& call, int32_t lci, int32_t cause, void (*storeCause)(Call&, int32_t)) {
    if (lci == 6) {
        call.EndCall(1, 1);
        return;
    }
    // The delaying and context rules below apply to an IVR process; elsewhere the call takes its
    // cause and is cleared straight away.
    if (!IVRProcess()) {
        storeCause(call, cause);
        call.Cleared(0);
        return;
    }
    // Checked before the component, so a call that still expects its partner is kept whether or
    // not it has one. The mark set here is what the IsClearDelayed branch below finds if a further
    // clearing comes once the partner is linked.
    if (call.IsAwaitingWLKCall()) {
        call.SetClearDelayed();
        if (call_env::TraceSimplified())
            LNQTraceMessage(
                "ProcessCSTACallClearedEvent - !INFORM! - IVRCall:%d(0x%x) on PID:%d is AWAITING the arrival "
                "of "
                "WLKCall\n               thus DELAYING Termination.",
                call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
        return;
    }
    if (!call.HasVRUComponent()) {
        storeCause(call, cause);
        call.Cleared(0);
        return;
    }
    VRUComponents& components = GetVRUComponents();
    StdObjectBase& component = *call.GetVRUComponent();
    Call* wlk = components.GetWLKCall(component);
    if (wlk == nullptr) {
        // The component is lingering: nothing links it to a call manager's call.
        if (call_env::TraceSimplified())
            LNQTraceMessage(
                "ProcessCSTACallClearedEvent - !INFORM! - Deleting lingering VRUComponent:0x%x ANI:%s DN:%s "
                "Label:%s "
                "TRPTID:%d",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&component)),
                components.GetCallingNumber(component).c_str(), components.GetCalledNumber(component).c_str(),
                components.GetLabel(component).c_str(), components.GetTRPeripheralTargetID(component));
        // The call gives up its component before it is cleared, and the component is deleted last
        // because the unlink still needs it. The local reference, taken before ClearVRUComponent,
        // keeps the component reachable in between.
        storeCause(call, cause);
        call.ClearVRUComponent();
        call.Cleared(0);
        components.UnlinkCall(component, call);
        components.Delete(component);
        return;
    }
    // An earlier clearing was already put off for this call. It is now finished without another
    // context transfer, and the event's cause is not stored.
    if (call.IsClearDelayed()) {
        call.SetWLKCallIdentified();
        call.Cleared(0);
        return;
    }
    if (call_env::TraceSimplified())
        LNQTraceMessage(
            "ProcessCSTACallClearedEvent - Transferring WLK call=%d context for non-returning IVR "
            "call=%d(0x%x) ",
            call.GetCallID(), call.GetCallID(), static_cast<uint32_t>(call.GetCallID()));
    // The mark doubles as the result of the transfer: it is set beforehand, and finding it still
    // set afterwards means the context was not taken. If it is gone, nothing more is done to the
    // call here.
    call.SetClearDelayed();
    wlk->TransferIVRContext(&call, 1, 1);
    if (call.IsClearDelayed()) {
        // The call manager's call did not take the context: the IVR call clears itself, telling the CTI
        // clients with a made-up call-cleared event.
        const int32_t simulated = SimulatedCause(call);
        // Set directly and not through storeCause, so it also replaces a cause that TakeCause
        // would have kept. The value was worked out first, since it depends on the call's present
        // cause.
        call.SetEventCause(simulated);
        call.SimulateCallClearedEvent(simulated);
        call.Cleared(0);
    }
}

namespace {

// ---- the network-transfer rule ----

bool AddRouted(Peripheral& peripheral, Call& call) {
    return GetNetworkTransferRouting().AddRoutedCall(peripheral, call);
}

bool NetOp(const Call& call) {
    return call.IsNetworkOpInProgress();
}

// Step 5: the consultation call is cleared at the QTF.
int32_t ClearConsultation(Peripheral& peripheral, Call* consult, int32_t result) {
    if (consult == nullptr) return result;
    if (!GetNetworkTransferRouting().ClearConsultCall(peripheral, *consult))
        LNQTraceMessage(
            "CSTANetworkTransferCallCleared - !WARNING! TPServices(CSTA_CLEAR_CONNECTION) not supported");
    return result;
}

}  // namespace

// Decodes the private area field by field in wire order, so the order of the reads must not
// change. The fields go into a temporary record that is copied out at the end; on any failure the
// caller's record is untouched.
bool ReadVRUCallClearedData(const uint8_t* area2, VRUCallClearedData* data, CSTAReadReporter* reporter) {
    const size_t used = PrivateDataLength(area2);
    if (used > kPrivateArea2DataMax) {
        ReportCSTARefusal(reporter, kCSTAReadPrivateArea, "private-data used length beyond 2872 bytes");
        return false;
    }
    auto read = std::make_unique<VRUCallClearedData>();
    const uint8_t* begin = PrivateDataAt(area2, 0);
    Cursor cursor(begin, begin + used, reporter);
    if (!cursor.Word(&read->routerDate) || !cursor.Word(&read->routerCallID) ||
        !cursor.Int(&read->sequenceNumber) || !cursor.Int(&read->callTypeID) ||
        !cursor.String(read->calledParty, sizeof read->calledParty))
        return false;
    for (auto& variable : read->variables) {
        if (!cursor.String(variable, kCallVariableSize)) return false;
    }
    if (!cursor.ECC(&read->eccSize, read->ecc) || !cursor.Int(&read->peripheralCallType) ||
        !cursor.Int(&read->eccPayloadID))
        return false;
    *data = *read;
    return true;
}

// A transfer counts as fired if either of two marks is set on the call or on the original call of
// its consultation. A null call gives false.
bool CSTAIsTransferFired(const Call* call) {
    if (call == nullptr) return false;
    if (call->IsDummyTransferFired() || call->IsQtfTransferFiredForNBT()) return true;
    const Call* original = call->GetConsultationOriginalCall();
    return original != nullptr && (original->IsDummyTransferFired() || original->IsQtfTransferFiredForNBT());
}

namespace {

// A call that has a consultation call, is a network consult, has a post-route pending or is cleared by a
// network blind transfer (out of line: most calls clear without any of these).
[[gnu::noinline]] int32_t NetworkTransferCallClearedWithContext(Peripheral& peripheral, Call& call) {
    Call* consult = call.GetConsultationCall();
    NetworkTransferRouting& routing = GetNetworkTransferRouting();
    const bool nct = TraceNCT();
    Call* postRouted = &call;
    // 1. A consultation call still going.
    if (consult != nullptr && !consult->IsCallCleared()) {
        if (consult->IsNetworkConsult()) {
            // The flag shows that the call has already been added to the routing, so a repeated
            // clearing does not add it twice. The same guard protects the consultation call below.
            if (!NetOp(call)) {
                if (!AddRouted(peripheral, call)) {
                    QVOTraceMessage(
                        FAIL_ROUTING,
                        "CSTANetworkTransferCallCleared (Network Consult) - !ERROR! Failed to add rtdCallObj "
                        "for COCallID:%ld, delayClear=F",
                        static_cast<long>(call.GetCallID()));
                    return 0;
                }
                call.SetFlag(CallFlag::NetworkOpInProgress);
            }
            if (!NetOp(*consult)) {
                if (!AddRouted(peripheral, *consult)) {
                    // The two calls are wanted in the routing together. If the consultation call
                    // cannot be added, the entry for the original call is taken out again and the
                    // event is not delayed.
                    routing.RemoveRoutedCall(peripheral, call);
                    QVOTraceMessage(
                        FAIL_ROUTING,
                        "CSTANetworkTransferCallCleared (Network Consult) - !ERROR! Failed to add rtdCallObj "
                        "for ConsultCallID:%ld, delayClear=F",
                        static_cast<long>(consult->GetCallID()));
                    return 0;
                }
                consult->SetFlag(CallFlag::NetworkOpInProgress);
            }
            if (nct)
                LNQTraceMessage(
                    "CSTANetworkTransferCallCleared (Network Consult) - CallID=%d(NetOpInProg=%c) "
                    "ConsultCallID:%d"
                    "(NetOpInProg=%c) delayClear=T",
                    call.GetCallID(), TF(NetOp(call)), consult->GetCallID(), TF(NetOp(*consult)));
            return 1;
        }
        if (consult->IsBlindConsult()) {
            const bool dummy = consult->IsDummyTransferFired();
            const bool qtf = consult->IsQtfTransferFiredForNBT();
            if (!dummy && !qtf) {
                if (!NetOp(*consult)) {
                    // The mark limits the two additions to the first clearing of the original
                    // call. A later clearing that finds it set goes directly to the dummy event
                    // and still returns 1.
                    if (!consult->IsNBTPrimaryLegCleared()) {
                        consult->SetNBTPrimaryLegCleared(1);
                        if (!AddRouted(peripheral, call)) {
                            QVOTraceMessage(
                                FAIL_ROUTING,
                                "CSTANetworkTransferCallCleared (Blind Consult) - !ERROR! Failed to add "
                                "rtdCallObj for COCallID:%d, ConsultCallID=%d \ndelayClear=F, CoCCleared=T, "
                                "DummyTxTriggered=%c, QTFTxTriggered=%c",
                                call.GetCallID(), consult->GetCallID(), TF(dummy), TF(qtf));
                            return 0;
                        }
                        if (!AddRouted(peripheral, *consult)) {
                            routing.RemoveRoutedCall(peripheral, call);
                            QVOTraceMessage(
                                FAIL_ROUTING,
                                "CSTANetworkTransferCallCleared (Blind Consult) - !ERROR! Failed to add "
                                "rtdCallObj for ConsultCallID=%d, COCallID:%d \ndelayClear=F, CoCCleared=T, "
                                "DummyTxTriggered=%c, QTFTxTriggered=%c",
                                consult->GetCallID(), call.GetCallID(), TF(dummy), TF(qtf));
                            return 0;
                        }
                    }
                    if (nct)
                        LNQTraceMessage(
                            "CSTANetworkTransferCallCleared (Blind Consult) - Clear for ConsultCallID=%d, "
                            "ConsultOrigCallID:%d \ndelayClear=T, CoCCleared=T, DummyTxTriggered=%c, "
                            "QTFTxTriggered=%c",
                            consult->GetCallID(), call.GetCallID(), TF(dummy), TF(qtf));
                    GetDummyTransferredEvents().SendDummyTransferredEvent(peripheral, *consult);
                    // ClearOne goes on to ProcessCSTACallClearedEvent, where TakeCause would store
                    // the event's cause. Setting 1034 first makes TakeCause leave it alone.
                    call.SetEventCause(kNetworkBlindTransferCause);
                    return 1;
                }
                // With a network operation already in progress, the dummy event is still sent but
                // the clearing is not delayed. If either transfer mark was set, no event is sent
                // and the result is 0 as well.
                GetDummyTransferredEvents().SendDummyTransferredEvent(peripheral, *consult);
            }
            if (nct)
                LNQTraceMessage(
                    "CSTANetworkTransferCallCleared (Blind Consult) - Clear for CallID:%ld delayClear=F",
                    static_cast<long>(call.GetCallID()));
            return 0;
        }
        // Neither kind of consult matches, so this is traced and control falls through to the
        // post-route cases below, with the consultation call still going.
        LNQTraceMessage(
            "CSTANetworkTransferCallCleared - !WARNING! Unresolved Network Transfer type for "
            "ConsultCallID=%ld, "
            "ConsultOrigCallID:%ld",
            static_cast<long>(consult->GetCallID()), static_cast<long>(call.GetCallID()));
    } else if (call.IsNetworkConsult()) {
        // 2. The cleared call is itself a network consult.
        if (call.IsQtfTransferFiredForNCT()) {
            if (nct)
                LNQTraceMessage(
                    "CSTANetworkConsultingCallCleared - Transfer already fired for NCT. ConsOrigCallID=%d "
                    "delayClear=F",
                    call.GetCallID());
            call.SetQtfTransferFiredForNCT(0);
            return 0;
        }
        // The routing is asked only when the flag is not yet set; a call already in progress goes
        // straight to the delayed result.
        if (!NetOp(call) && !AddRouted(peripheral, call)) {
            QVOTraceMessage(
                FAIL_ROUTING,
                "CSTANetworkTransferCallCleared (Network Consult) - !ERROR! Failed to add rtdCallObj for "
                "COCallID:%d, delayClear=F",
                call.GetCallID());
            return 0;
        }
        call.SetFlag(CallFlag::NetworkOpInProgress);
        if (nct)
            LNQTraceMessage(
                "CSTANetworkConsultingCallCleared - ConsOrigCallID=%d delayClear=T NetOpInProg=%c",
                call.GetCallID(), TF(true));
        return 1;
    }
    // 3. A pending post-route.
    int32_t result = 0;
    const bool fired = call.IsDummyTransferFired() || call.IsQtfTransferFiredForNBT();
    if (call.IsRoutePending()) {
        const int32_t crossRef = routing.FindRoutedCall(peripheral, call);
        if (crossRef == -1) {
            // With no routing entry, the delay needs all three: not a network consult, a network
            // RCID of its own, and no transfer fired. A call with an RCID whose transfer has fired
            // gives 0.
            result = !call.IsNetworkConsult() && call.HasNetworkRCID() && !fired ? 1 : 0;
            LNQTraceMessage(
                "CSTANetworkTransferCallCleared - !WARNING! No RouteCallObj found for CallID=%ld having "
                "pending "
                "Post-Route, delayClear=%c",
                static_cast<long>(call.GetCallID()), TF(result != 0));
            return result;
        }
        if (nct)
            LNQTraceMessage("CSTANetworkTransferCallCleared - Post-Route Pending for CallID=%d, XRefID=%ld",
                            call.GetCallID(), static_cast<long>(crossRef));
        // The RCID may sit on the original call of the consultation instead. If neither call has
        // one, the result is 0 even though a post-route is pending.
        if (!call.HasNetworkRCID()) {
            const Call* original = call.GetConsultationOriginalCall();
            if (original == nullptr || !original->HasNetworkRCID()) return 0;
            if (nct)
                LNQTraceMessage("CSTANetworkTransferCallCleared - CoC CallID=%d has valid JVNRCID=%d",
                                original->GetCallID(), original->GetNetworkRCID());
        } else if (nct) {
            LNQTraceMessage("CSTANetworkTransferCallCleared - Consult CallID=%d has valid JVNRCID=%d",
                            call.GetCallID(), call.GetNetworkRCID());
        }
        // Both branches delay the clearing. They differ in the side effects: a blind consult whose
        // transfer has not fired is left as it is, while other calls are marked cleared in the
        // routing and flagged as in progress.
        if (call.IsBlindConsult() && !fired) {
            result = 1;
        } else {
            routing.MarkRoutedCallCleared(peripheral, call);
            call.SetFlag(CallFlag::NetworkOpInProgress);
            result = 1;
        }
        if (nct)
            LNQTraceMessage(
                "CSTANetworkTransferCallCleared (NetworkConsult=%c) - Set NetworkOpInProgress=%c and "
                "delayClear=%c for "
                "CallID=%ld",
                TF(call.IsNetworkConsult()), TF(NetOp(call)), TF(result != 0),
                static_cast<long>(call.GetCallID()));
        return ClearConsultation(peripheral, consult, result);
    }
    // 4. No post-route pending.
    if (call.GetEventCause() == kNetworkBlindTransferCause) {
        if (nct) {
            LNQTraceMessage(
                "CSTANetworkTransferCallCleared - No Post-Route Pending for CallID=%d, "
                "EventCause=EC_DBCD_NETWORK_BLIND_TRANSFER",
                call.GetCallID());
            LNQTraceMessage(
                "CSTANetworkTransferCallCleared - No pending post-route or valid JVNRCID for CallID=%ld",
                static_cast<long>(call.GetCallID()));
        }
        return ClearConsultation(peripheral, consult, result);
    }
    // Here the post-route is pending on the consultation call, not on the cleared one. The
    // consultation call is cleared and the result stays 0, so the event is not held back.
    if (call.HasNetworkRCID() && consult != nullptr && consult->IsRoutePending()) {
        if (nct)
            LNQTraceMessage(
                "CSTANetworkTransferCallCleared - No post-route pending for CallID=%ld. JVNRCID=%d, "
                "NetworkTransfer=%c, "
                "consultCall=%ld",
                static_cast<long>(call.GetCallID()), call.GetNetworkRCID(), TF(call.IsCTINetworkTransfer()),
                static_cast<long>(consult->GetCallID()));
        postRouted = consult;
        return ClearConsultation(peripheral, postRouted, result);
    }
    if (nct)
        LNQTraceMessage(
            "CSTANetworkTransferCallCleared - No pending post-route or valid JVNRCID for CallID=%ld",
            static_cast<long>(call.GetCallID()));
    return 0;
}

}  // namespace

// Returns 1 to hold back the relay and 0 to let it go. ClearOne uses it for calls whose event does
// not carry cause 52; the active call handled first by CSTACallClearedEvent does not pass through
// here.
int32_t CSTANetworkTransferCallCleared(Peripheral& peripheral, Call& call) {
    // Most calls clear with no consultation call, as no network consult, with no post-route pending and
    // not by a network blind transfer: nothing is held back (the routing client is not asked).
    if (call.GetConsultationCall() != nullptr || call.IsNetworkConsult() || call.IsRoutePending() ||
        call.GetEventCause() == kNetworkBlindTransferCause)
        return NetworkTransferCallClearedWithContext(peripheral, call);
    if (TraceNCT())
        LNQTraceMessage(
            "CSTANetworkTransferCallCleared - No pending post-route or valid JVNRCID for CallID=%ld",
            static_cast<long>(call.GetCallID()));
    return 0;
}

// Ends one call according to the client type of its peripheral; a call without a peripheral is
// left alone. The image may already hold the rewritten cause if the event has been relayed.
void ProcessCSTACallClearedEvent(const CSTAConnectionRecord& cleared, Call& call, const CSTAImage& image,
                                 const uint8_t* area2) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    const int32_t client = peripheral->GetClientType();
    const int32_t lci = ReadBodyInt32(image, LocalConnectionInfoOffset(*FindBodyLayout(54)));
    const int32_t cause = ImageCause(image);
    switch (client) {
        case 30:
        case 51:
        case 52:
        case 54: {
            // For these client types the private data is only printed; it changes nothing on the
            // call. Type 13 is the one that merges it, in ProcessVRUCall.
            if (area2 != nullptr) {
                CSTACallClearedEvent_PD data(area2);
                if (call_env::DisplayCSTACallEventMsg()) data.Print();
            }
            if (lci == 6) {
                call.EndCall(1, 1);
                return;
            }
            // A call with a VRU component is marked and kept, and the event's cause is not stored
            // on it. Client type 30 is exempt and is cleared even when it has a component.
            if (client != 30 && call.HasVRUComponent()) {
                call.SetClearDelayed();
                call.SetVXRTServiceType(0);
                if (SimplifiedTrace())
                    LNQTraceMessage(
                        "ProcessCSTACallClearedEvent - !INFORM! - WLKCall:%d(0x%x) on PID:%d is at IVR\n     "
                        "          "
                        "thus DELAYING Termination.",
                        call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
                return;
            }
            if (cause == 1031 || cause == 1032)
                call.UnlinkAsTerminatedOther(call.PeekServicePeripheralNumber());
            TakeCause(call, cause);
            // Comes after TakeCause and sets the cause directly, so it wins over a kept value: a
            // call at 1034 that gets cause 5 passes TakeCause unchanged and ends at 1026.
            if (cause == 5) {
                call.SetEventCause(1026);
                call.SetBadCallTag();
            }
            call.Cleared(0);
            return;
        }
        case 13:
            ProcessVRUCall(cleared, call, image, area2);
            return;
        default:
            QVOTraceMessage(FAIL_CSTA, "ProcessCSTACallClearedEvent - Invalid ClientType %d specified",
                            client);
            return;
    }
}

// Entry point for the event. The active call is handled first, then the call of the connection or,
// failing that, all calls of the id; the CTI marks are cleaned up after that, because the cleanup
// depends on whether anything was found or relayed.
void CSTACallClearedEvent(CstaEventContext& context) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(54);
    const int32_t lci = ReadBodyInt32(*context.image, LocalConnectionInfoOffset(layout));
    // Only -1 and 6 are accepted. With 6 the per-call handling uses EndCall and returns; with -1
    // it goes on to the delay and cause rules.
    if (lci != -1 && lci != 6) {
        QVOTraceMessage(FAIL_CSTA, "CSTACallClearedEvent - Invalid localConnectionInfo %d specified.", lci);
        return;
    }
    Peripheral& peripheral = *context.peripheral;
    ClearedEvent event{context, std::make_unique<CSTAImage>(*context.image)};
    const int32_t callID = context.connection.callID;
    // 2. The peripheral's active call of the call id (processed once per event: the later lookups skip it).
    Call* active = CSTAGetCallByCallID(peripheral, callID);
    if (active != nullptr) {
        event.found = true;
        // Relayed without asking the transfer rule, so the active call's event is not held back by
        // a delay. This is the first possible relay, hence no test of the relayed mark.
        if (active->IsCTICallOrConferencedCTICall()) RelayFor(event, *active);
        active->RemoveAllConferencedCall();
        ProcessCSTACallClearedEvent(context.connection, *active, *event.image, context.area2);
    }
    // 3. The call of the connection.
    Call* call = CSTAFindCallByConnection(peripheral, 54, context.connection, -1);
    if (call != nullptr) {
        event.found = true;
        // The active call has been dealt with above and may be gone by now, so its pointer is
        // compared here but not followed.
        if (call != active) ClearOne(event, *call);
    } else {
        // 5. Every active call of the call id.
        std::vector<PeripheralCall*> calls;
        // The calls are gathered into a separate list first, so the loop does not walk the
        // peripheral's own collection while ClearOne ends calls.
        peripheral.Calls().CollectCalls(callID, calls);
        for (PeripheralCall* entry : calls) {
            auto* other = dynamic_cast<Call*>(entry);
            // The list can hold entries that are not of type Call; they are skipped and do not
            // count as found.
            if (other == nullptr) continue;
            event.found = true;
            if (other != active) ClearOne(event, *other);
        }
    }
    // 6. Pending cleared calls of the call id lose their CTI marks.
    if (event.relayed || !event.found) {
        std::vector<PeripheralCall*> pending;
        peripheral.Calls().CollectClearedCalls(callID, pending);
        for (PeripheralCall* entry : pending) {
            auto* waiting = dynamic_cast<Call*>(entry);
            if (waiting == nullptr || !waiting->IsActiveCTICall()) continue;
            waiting->SetRetainCTICall(0);
            waiting->ClearActiveCTICall();
        }
    }
    // 7. Nothing found.
    if (!event.found) {
        if (CTIServersConfigured() && !event.relayed)
            SendCTICSTAMessage(&context.connection, 0, nullptr, *context.image, nullptr, nullptr, nullptr);
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "CSTACallClearedEvent - Call not found for specified connection (CallID=%d, Device=%s "
                "DevType=%s) on "
                "Peripheral %d.",
                callID, context.connection.deviceID, TypeText(context.connection.deviceIDType),
                peripheral.GetPeripheralID());
    }
}
