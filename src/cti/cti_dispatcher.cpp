#include "cti/cti_dispatcher.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "cti/cti_channel.h"
#include "cti/cti_controller_services.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/texts/message_type_names.h"
#include "platform/byte_order.h"

namespace {

constexpr uint8_t kAgentDeskSettingsReq = 43;
constexpr uint8_t kCSTAMessage = 28;
constexpr uint8_t kGetGroupStatsReq = 20;
constexpr uint8_t kSideAFlag = 0x02;

// The types of the dispatch table: the channel's acknowledgements and heartbeat, persistent data, agent
// and statistics requests, call, device and route requests, and the KVQ messages.
constexpr uint8_t kDispatchTypes[] = {2,  3,  4,  8,  9,  10,  12,  16,  18,  20,  28,  29, 30, 32,
                                      37, 41, 45, 47, 86, 106, 109, 110, 49,  51,  52,  53, 55, 56,
                                      58, 59, 61, 62, 64, 65,  66,  67,  70,  71,  73,  74, 76, 78,
                                      79, 80, 82, 83, 98, 100, 102, 103, 112, 114, 116, 121};
constexpr uint8_t kToleratedTypes[] = {2, 3, 4, 8, 9, 10, 16, 20};

using cti_support::Info;
using cti_support::TraceBit;
using cti_support::TraceCTIMsg;
using cti_support::Word;

const char* SideOf(const XrbHeader& header) {
    return (header.flags & kSideAFlag) != 0 ? "SideA" : "SideB";
}

void NotHandledYet(CTICtrlBlock& block, const XrbHeader& header, const uint8_t*, size_t) {
    CtiTrace(0, "ProcessCTIMsgs: %s from CTIServer %d is not handled by this process: dropped",
             CTIMsgTypeName(header.messageType), block.GetCTINumber());
}

bool HasAckFields(const XrbHeader& header, size_t length) {
    if (length >= cti_channel::ack::kSize) return true;
    CtiTrace(0, "ProcessCTIMsgs: %s of %u bytes is shorter than its %u bytes: dropped",
             CTIMsgTypeName(header.messageType), static_cast<unsigned>(length),
             static_cast<unsigned>(cti_channel::ack::kSize));
    return false;
}

}  // namespace

CTIDispatcher::CTIDispatcher() {
    for (uint8_t type : kDispatchTypes) m_Handlers[type] = &NotHandledYet;
    m_Handlers[cti_channel::kOkAck] = [](CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                         size_t length) {
        if (!HasAckFields(header, length)) return;
        const int32_t type = Word(body, cti_channel::ack::kRequestType);
        if (Info().IsPlaybackMode()) {
            cti_channel::PlaybackProcessCTIOkAck(block, type);
            return;
        }
        cti_channel::ProcessCTIOkAck(block, Word(body, cti_channel::ack::kSideA), type,
                                     Word(body, cti_channel::ack::kValue));
    };
    m_Handlers[cti_channel::kErrorAck] = [](CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                                            size_t length) {
        if (!HasAckFields(header, length)) return;
        cti_channel::ProcessCTIErrorAck(block, Word(body, cti_channel::ack::kSideA),
                                        Word(body, cti_channel::ack::kRequestType),
                                        Word(body, cti_channel::ack::kValue));
    };
    // The heartbeat only keeps the block alive (its stamp is taken for every message).
    m_Handlers[cti_channel::kActiveHeartBeatEvent] = [](CTICtrlBlock&, const XrbHeader&, const uint8_t*,
                                                        size_t) {};
}

bool CTIDispatcher::InDispatchTable(uint8_t type) {
    for (uint8_t entry : kDispatchTypes)
        if (entry == type) return true;
    return false;
}

bool CTIDispatcher::ToleratedWhileAbsent(uint8_t type) {
    for (uint8_t entry : kToleratedTypes)
        if (entry == type) return true;
    return false;
}

bool CTIDispatcher::Register(uint8_t type, Handler handler) {
    if (!InDispatchTable(type) || !handler) return false;
    m_Handlers[type] = std::move(handler);
    return true;
}

bool CTIDispatcher::AcceptCTIRequest(CTICtrlBlock& block, const XrbHeader& header) {
    const uint8_t type = header.messageType;
    if (block.IsPresent()) {
        if (InDispatchTable(type) || type == kAgentDeskSettingsReq) return true;
        CtiEvent(kEventCtiTypeNotHandled, {header.messageClass}, CTIMsgTypeName(type));
        return false;
    }
    if (ToleratedWhileAbsent(type)) {
        if (TraceBit(0x80))
            CtiTrace(
                0,
                "!WARNING! Ignoring ProcessCTIMsgs: %s request made from INACTIVE CTI Server %d on Side %s.",
                CTIMsgTypeName(type), block.GetCTINumber(), SideOf(header));
        return true;
    }
    if (TraceBit(0x80))
        CtiTrace(0, "!ERROR! ProcessCTIMsgs: %s request made from INACTIVE CTI Server %d on Side %s.",
                 CTIMsgTypeName(type), block.GetCTINumber(), SideOf(header));
    block.SetState(CTI_NULL);
    return false;
}

bool CTIDispatcher::HoldCTIRequestForMM(size_t length, const XrbHeader& header, const uint8_t* body) {
    if (header.messageType != kCSTAMessage || !GetCtiControllerServices().BlockTPRequestsForMM())
        return false;
    GetCtiControllerServices().SaveCTIRequestForMM(header, body, length);
    return true;
}

void CTIDispatcher::Dispatch(CTICtrlBlock& block, const XrbHeader& header, const uint8_t* body,
                             size_t length) {
    const Handler& handler = m_Handlers[header.messageType];
    if (!handler) {
        CtiEvent(kEventCtiTypeNotHandled, {header.messageClass}, CTIMsgTypeName(header.messageType));
        return;
    }
    handler(block, header, body, length);
}

void CTIDispatcher::ProcessCTIMsgs(const XrbHeader& header, const uint8_t* body) {
    const size_t length = body != nullptr ? header.bodyLength : 0;
    const uint8_t type = header.messageType;
    if (length < 4) {
        CtiTrace(0, "ProcessCTIMsgs: %s of %u bytes without a CTI number from XRB handle %d: dropped",
                 CTIMsgTypeName(type), static_cast<unsigned>(length), header.source);
        return;
    }
    const int32_t number = Word(body, 0);
    CTICtrlBlock* block = CTICtrlBlock::FindByCTINumber(number);
    if (block == nullptr) {
        if (TraceBit(0x80))
            CtiTrace(0, "ProcessCTIMsgs: %s request made from non-configured CTIServer %d on %s.",
                     CTIMsgTypeName(type), number, SideOf(header));
        return;
    }
    // Only the CTI server of the block (or this process, for what it sends itself) speaks for the block.
    // What either side of the pair sends to the pair's own synchronised input reaches both sides, under
    // the sending side's handle.
    const uint8_t own = Info().GetXRBHandle();
    const bool ownInput = FromOwnInput(header);
    if (header.source != block->GetXRBHandle() && !ownInput &&
        (own == kCtiNoHandle || header.source != own)) {
        CtiTrace(
            0, "ProcessCTIMsgs: %s for CTIServer %d from XRB handle %d, which is not its CTI server: dropped",
            CTIMsgTypeName(type), number, header.source);
        return;
    }
    // A call-control request of the console reaches the pair as a CTI_CSTA_MESSAGE sent to its own
    // synchronised input; from the first one on, an alerting call connects the agent's line (the console
    // tests third-party control on a switch that alerts before it connects). The setting belongs to the
    // model, so both sides take it here, at the same point of their input, not on the console's thread.
    if (ownInput && type == kCSTAMessage) {
        if (GlobalObject* global = Info().PeekGlobalObject()) global->SetCallAlertingConnectsAgentLine(1);
    }
    const bool trace = TraceCTIMsg();
    // While the CTI messages are traced the watchdog watches this one (its record is cleared below).
    if (trace) Info().TraceStart(kTraceTypeCTI);
    const bool accepted = AcceptCTIRequest(*block, header);
    const bool quiet = type == cti_channel::kActiveHeartBeatEvent || type == kGetGroupStatsReq;
    if (trace && accepted) {
        const bool playback = Info().IsPlaybackMode() != 0;
        if ((!quiet && !playback) || TraceBit(0x4)) {
            if (playback) {
                CtiTrace(0, "ProcessCTIMsgs - BEGIN Msg=%s CTIServer=%d Side=%s Active=%d , vtime=%08x",
                         CTIMsgTypeName(type), number, SideOf(header), block->IsPresent() ? 1 : 0,
                         static_cast<unsigned>(header.vtime));
            } else {
                CtiTrace(0, "ProcessCTIMsgs - BEGIN Msg=%s CTIServer=%d Side=%s Active=%d",
                         CTIMsgTypeName(type), number, SideOf(header), block->IsPresent() ? 1 : 0);
            }
        }
    }
    block->SetLastCTINotification();
    if (accepted && !HoldCTIRequestForMM(length, header, body)) Dispatch(*block, header, body, length);
    if (trace && (!(accepted && quiet) || TraceBit(0x4))) {
        // The block may have gone in the handler (a received state never replaces it here), so it is
        // looked up again.
        CTICtrlBlock* after = CTICtrlBlock::FindByCTINumber(number);
        CtiTrace(0, "ProcessCTIMsgs - END   Msg=%s CTIServer=%d Side=%s Active=%d", CTIMsgTypeName(type),
                 number, SideOf(header), after != nullptr && after->IsPresent() ? 1 : 0);
    }
    Info().TraceEnd(kTraceTypeCTI);
}
