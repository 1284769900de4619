/*
 * Takes the messages that QTFs send about their peripherals from the input to their handlers. A
 * message passes through ProcessQTFMsgs (length and peripheral), ProcessConfiguredQTFMsg (sender,
 * capture), AcceptQTFMessage (link state) and Dispatch, which handles some types itself and finds
 * the rest in the table filled by RegisterType. Acknowledgements move the peripheral's link
 * through QTF_NULL, QTF_IDLE, QTF_CONFIGURED and QTF_ACTIVE, and that state decides which later
 * messages are admitted. RegisterQtfMessageIntake hooks the intake into the input and refreshes
 * its modes before each message. QtfBlocksIntake builds the control blocks on demand and asks XRB
 * for their clients' status.
 */
#include "intake/input/qtf_message_intake.h"

#include <cstdio>
#include <cstring>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_dispatcher.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "intake/central/cnfg_relay_intake.h"
#include "intake/input/qvo_input.h"
#include "intake/services/operations_intake.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/texts/message_type_names.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/process_qtf_blocks.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "platform/byte_order.h"
#include "transport/xrb/xrb_client.h"

namespace {

// The QTF's answer to a maintenance-mode request for a peripheral moves maintenance mode on (1) or back (0).
void AdvanceMaintenanceMode(int32_t proceed, int32_t peripheralID) {
    // Before the control block exists there is nothing to move on, and the QTF's answer is
    // ignored.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block != nullptr) GetMaintenanceModeForm().Proceed(*block, proceed, peripheralID);
}

}  // namespace

namespace {

// Reads the 32-bit word at byte 4 * index: index 0 is the peripheral ID, and index 3 needs a body
// of at least 16 bytes. Nothing is checked here, so the caller must have tested the length.
int32_t Word(const uint8_t* body, size_t index) {
    return static_cast<int32_t>(platform::LoadU32(body + 4 * index));
}

const char* SenderSide(const XrbHeader& header) {
    return (header.flags & 0x2) != 0 ? "SideA" : "SideB";
}

// Takes the side from the same flag bit as SenderSide, but as a number that can be compared with
// the control block's active side.
int32_t SenderSideNumber(const XrbHeader& header) {
    return (header.flags & 0x2) != 0 ? kQtfSideA : kQtfSideB;
}

// An unknown state gives an empty text rather than null, because the result goes straight into a
// %s of the playback trace.
const char* StateText(int32_t state) {
    switch (state) {
        case QTF_NULL:
            return "QTF_NULL ";
        case QTF_IDLE:
            return "QTF_IDLE ";
        case QTF_CONFIGURED:
            return "QTF_CONFIGURED ";
        case QTF_ACTIVE:
            return "QTF_ACTIVE ";
        default:
            return "";
    }
}

// Refusals of the CSTA record reader, traced.
class TracingReporter : public CSTAReadReporter {
  public:
    // Only traces the reason. The event is dropped by ProcessQTFCSTAEvent, which stops when the
    // reader returns no image.
    void Refused(uint32_t code, const char* reason) override {
        QtfTrace(0, "ProcessQTFCSTAEvent: CSTA frame refused (%u: %s): dropped", code, reason);
    }
};

}  // namespace

// Uses the relay returned by ProcessCnfgRelay; the other constructor lets the caller supply one.
QtfMessageIntake::QtfMessageIntake(QTFCtrlBlocks& blocks, PeripheralFinder findPeripheral)
    : QtfMessageIntake(blocks, std::move(findPeripheral), ProcessCnfgRelay()) {}

QtfMessageIntake::QtfMessageIntake(QTFCtrlBlocks& blocks, PeripheralFinder findPeripheral,
                                   CnfgRelayIntake& relay)
    : m_Blocks(blocks), m_FindPeripheral(std::move(findPeripheral)), m_CnfgRelay(relay) {}

CSTAImage& QtfMessageIntake::Image() {
    return ProcessCSTAEventImage();
}

// Adds a handler for a type that Dispatch does not handle itself; the five types it does handle
// are refused. Registration alone does not let a message through: the type must also be listed in
// AdmittedActive or AdmittedInactive for the link state in question.
bool QtfMessageIntake::RegisterType(uint8_t type, QtfTypeHandler handler) {
    switch (type) {
        case qtf_msg::kCSTAEvent:
        case qtf_msg::kOkAck:
        case qtf_msg::kErrorAck:
        case qtf_msg::kActiveHeartBeat:
        case qtf_msg::kConfigMessage:
            return false;
        default:
            break;
    }
    // The first registration wins: emplace leaves an existing handler in place and the result is
    // then false.
    return m_Types.emplace(type, std::move(handler)).second;
}

// The answer goes to CaptureMessage with each captured message. The two acknowledgement types
// belong to the set; they are what moves the link state.
bool QtfMessageIntake::EssentialForCapture(uint8_t type) {
    return type == 5 || type == qtf_msg::kOkAck || type == qtf_msg::kErrorAck || type == 22;
}

// The list for a link in QTF_ACTIVE. A type missing here is refused with an event even if a
// handler is registered for it; type 22, for example, is admitted only while the link is not
// active.
bool QtfMessageIntake::AdmittedActive(uint8_t type) const {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 17:
        case 19:
        case 20:
        case 21:
        case 23:
        case 24:
        case kQTFQueryActiveAgentsReq:             // the active QTF asks which agents are logged in
        case Peripheral::kQTFQueryActiveCallsReq:  // the active QTF asks which calls the peripheral holds
        case 31:
        case 33:
            return true;
        // While the link is active this type depends on m_TVL; AdmittedInactive takes it
        // regardless.
        case 32:
            return m_TVL;
        default:
            return false;
    }
}

// The list for every state other than QTF_ACTIVE, so it must hold the acknowledgements that bring
// a link up; without them it could never leave QTF_NULL.
bool QtfMessageIntake::AdmittedInactive(uint8_t type) {
    switch (type) {
        case 5:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 17:
        case 20:
        case 22:
        case 23:
        case 32:
            return true;
        default:
            return false;
    }
}

// Gives kQtfSideNone for a peripheral without a control block. The cast is unchecked and relies on
// GetQTFCtrlBlock returning a QTFCtrlBlock.
int32_t QtfMessageIntake::ActiveSide(PeripheralBase& peripheral) const {
    const auto* block = static_cast<const QTFCtrlBlock*>(peripheral.GetQTFCtrlBlock());
    return block != nullptr ? block->GetActiveSide() : kQtfSideNone;
}

// Each caller passes the inserts twice: joined by commas for the m_Event callback, and as separate
// values for the LNQ log. Both forms must carry the same values in the same order, or the event
// reads differently depending on the route.
void QtfMessageIntake::Event(uint32_t id, const std::string& inserts, int32_t i1, int32_t i2, int32_t i3,
                             const char* s1) {
    if (m_Event) {
        m_Event(id, inserts);
        return;
    }
    // With a string only i1 and s1 are reported, and i2 and i3 are left out; without one all three
    // integers are.
    if (s1 != nullptr) {
        LNQ::ReportEventI1S1(id, 0, 0, i1, s1);
    } else {
        LNQEventDataI3(id, 0, 0, 0, nullptr, i1, i2, i3);
    }
}

void QtfMessageIntake::ProcessQTFMsgs(const XrbHeader& header, const uint8_t* body) {
    // A null body counts as zero bytes whatever the header claims, so the length test below also
    // covers it.
    const size_t length = body != nullptr ? header.bodyLength : 0;
    const char* typeName = QTFMsgTypeName(header.messageType);
    // The first word names the peripheral, and nothing can be looked up without it.
    if (length < 4) {
        QtfTrace(0, "ProcessQTFMsgs: %s of %u bytes without a peripheral ID from XRB handle %d: dropped",
                 typeName, static_cast<unsigned>(length), header.source);
        return;
    }
    const int32_t peripheralID = Word(body, 0);
    // An intake without a finder treats every peripheral as not configured.
    PeripheralBase* peripheral = m_FindPeripheral ? m_FindPeripheral(peripheralID) : nullptr;
    if (peripheral == nullptr) {
        // The mask bit governs the trace line only; the message is dropped either way.
        if (LNQGetTraceMask() & 0x80) {
            QtfTrace(0, "ProcessQTFMsgs: %s request made from non-configured Peripheral %d on %s.", typeName,
                     peripheralID, SenderSide(header));
        }
        return;
    }
    // While the QTF messages are traced, the watchdog watches this message from its BEGIN line to its END
    // line, whatever becomes of it in between.
    const bool trace = m_TraceMessages;
    // The flag was copied to a local, so TraceStart and TraceEnd stay paired even if the member
    // changes while the message is processed.
    if (trace) {
        GetGlobalInformation()->TraceStart(kTraceTypeQTF);
        // Read before processing and again for the END line, so the pair of lines shows whether
        // this message activated or lost the link.
        const int active = GetQtfLinkStates().GetState(*peripheral) == QTF_ACTIVE ? 1 : 0;
        if (m_Playback) {
            QtfTrace(0, "ProcessQTFMsgs - BEGIN Msg=%s Peripheral=%d Side=%s Active=%d,vtime=%08x", typeName,
                     peripheralID, SenderSide(header), active, static_cast<unsigned>(header.vtime));
        } else {
            QtfTrace(0, "ProcessQTFMsgs - BEGIN Msg=%s Peripheral=%d Side=%s Active=%d", typeName,
                     peripheralID, SenderSide(header), active);
        }
    }
    ProcessConfiguredQTFMsg(*peripheral, header, body, length);
    if (trace) {
        // The peripheral is looked up again: the message may have taken it away.
        PeripheralBase* after = m_FindPeripheral(peripheralID);
        // A peripheral that has gone is shown as Active=0.
        const int active = after != nullptr && GetQtfLinkStates().GetState(*after) == QTF_ACTIVE ? 1 : 0;
        QtfTrace(0, "ProcessQTFMsgs - END Msg=%s Peripheral=%d Side=%s Active=%d", typeName, peripheralID,
                 SenderSide(header), active);
        GetGlobalInformation()->TraceEnd(kTraceTypeQTF);
    }
}

// The order of steps matters: a message from a foreign handle is dropped before it can count as a
// notification or be captured, while one refused for its link state has already done both.
void QtfMessageIntake::ProcessConfiguredQTFMsg(PeripheralBase& peripheral, const XrbHeader& header,
                                               const uint8_t* body, size_t length) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const char* typeName = QTFMsgTypeName(header.messageType);
    // Only the peripheral's own QTF speaks for it (and the process's pair, for the CSTA events it sends to
    // its own synchronised input, which reach both sides: the reset-peripheral command); a recorded run
    // replays under other handles.
    const auto* block = static_cast<const QTFCtrlBlock*>(peripheral.GetQTFCtrlBlock());
    const bool fromItself =
        header.messageType == kQTFMsgCSTAEvent && header.destination == kXrbSynchronisedInput;
    // Without a control block there is no handle to compare with, so the message is dropped as
    // well and the trace shows kQtfNoHandle.
    if (!m_Playback && !fromItself && (block == nullptr || block->GetXRBHandle() != header.source)) {
        QtfTrace(
            0, "ProcessQTFMsgs: %s for Peripheral %d from XRB handle %d, not its QTF (handle %d): dropped",
            typeName, peripheralID, header.source, block != nullptr ? block->GetXRBHandle() : kQtfNoHandle);
        return;
    }
    // Set before admission, so a message of a refused type still renews the QTF's last
    // notification.
    GetQtfLinkStates().SetLastQTFNotification(peripheral);
    // Needs both the setting and a running capture. It comes before admission, so the capture also
    // holds messages that are refused afterwards.
    if (m_CaptureMessages && GetOperationsIntake().Capturing())
        GetOperationsIntake().CaptureMessage(header, body, EssentialForCapture(header.messageType));
    if (!AcceptQTFMessage(peripheral, header)) return;
    Dispatch(peripheral, header, body, length);
}

// Decides by link state whether the type may be dispatched. A refusal in QTF_ACTIVE raises an
// event and keeps the state; a refusal in another state is traced and may reset the link.
bool QtfMessageIntake::AcceptQTFMessage(PeripheralBase& peripheral, const XrbHeader& header) {
    const uint8_t type = header.messageType;
    const int32_t state = GetQtfLinkStates().GetState(peripheral);
    if (state == QTF_ACTIVE) {
        if (AdmittedActive(type)) return true;
        char inserts[96];
        // Builds the inserts in the order of the event text: the class is %1 and the type name %2.
        std::snprintf(inserts, sizeof inserts, "%d,%s", header.messageClass, QTFMsgTypeName(type));
        Event(kEventQtfRequestRefused, inserts, header.messageClass, 0, 0, QTFMsgTypeName(type));
        return false;
    }
    if (AdmittedInactive(type)) return true;
    const int32_t activeSide = ActiveSide(peripheral);
    QtfTrace(0,
             "ProcessQTFMsgs: %s request made from INACTIVE Peripheral %d on Side %s.\n     Peripheral's "
             "ActiveSide = %s",
             QTFMsgTypeName(type), peripheral.GetPeripheralID(), SenderSide(header),
             QTFCtrlBlock::SideName(activeSide));
    // Only the active side's QTF can reset the link this way. Type 1 from that side in
    // QTF_CONFIGURED, for example, puts the link back to QTF_NULL, while the same message from the
    // other side changes nothing.
    if (SenderSideNumber(header) == activeSide) GetQtfLinkStates().SetState(peripheral, QTF_NULL);
    return false;
}

// A case that is done returns; break means the body was too short and leads to the trace at the
// end. A new case must keep to this, or a handled message would be reported as dropped.
void QtfMessageIntake::Dispatch(PeripheralBase& peripheral, const XrbHeader& header, const uint8_t* body,
                                size_t length) {
    const uint8_t type = header.messageType;
    const char* typeName = QTFMsgTypeName(type);
    switch (type) {
        case qtf_msg::kCSTAEvent: {
            // The event's answers that have no peripheral of their own go back to this QTF.
            CSTAEventCarrierScope carrier(dynamic_cast<Peripheral*>(&peripheral));
            // The reader gets the whole body, with the peripheral ID word still in front, unlike
            // the registered handlers. The carrier above lasts until the return, so it covers the
            // entire processing of the event.
            ProcessQTFCSTAEvent(body, length);
            return;
        }
        case qtf_msg::kOkAck:
            // Words 1 to 3 are read, and the last of them ends at byte 16.
            if (length < 16) break;
            if (m_Playback) {
                PlaybackProcessQTFOkAck(Word(body, 1), Word(body, 2), Word(body, 3), peripheral);
            } else {
                ProcessQTFOkAck(Word(body, 1), Word(body, 2), Word(body, 3), peripheral);
            }
            return;
        case qtf_msg::kErrorAck:
            if (length < 12) break;
            ProcessQTFErrorAck(Word(body, 1), Word(body, 2), peripheral);
            return;
        case qtf_msg::kActiveHeartBeat:
            // Nothing is left to do: ProcessConfiguredQTFMsg has already noted the notification.
            return;
        case qtf_msg::kConfigMessage:
            if (length < 8) break;
            // The two sizes differ by the type word: for a body of 20 bytes, 16 are available from
            // the type word on, and the length after it is 12.
            ProcessQTFAutoConfigMessage(peripheral.GetPeripheralID(), body + 4, length - 4,
                                        static_cast<int32_t>(length) - 8);
            return;
        default: {
            auto found = m_Types.find(type);
            if (found == m_Types.end()) {
                // Admitted but handled by nothing here (qvo-tdm's terminal records from a QTF that is not
                // active): refused with the event of a refused type.
                char inserts[96];
                std::snprintf(inserts, sizeof inserts, "%d,%s", header.messageClass, typeName);
                Event(kEventQtfRequestRefused, inserts, header.messageClass, 0, 0, typeName);
                return;
            }
            const QtfTypeHandler& handler = found->second;
            // A record size of 0 marks a message without a record count: the handler gets
            // everything after the peripheral ID, and a count of 0.
            if (handler.recordSize == 0) {
                handler.handle(peripheral, body + 4, length - 4, 0);
                return;
            }
            if (length < 8) break;
            const int32_t count = Word(body, 1);
            const size_t available = length - 8;
            // The product is formed in 64 bits: 0x40000000 records of 4 bytes would wrap to 0 in
            // 32 bits and pass. Three records of 12 bytes need 36, so 35 available bytes are
            // refused, while surplus bytes behind the records are accepted.
            if (count < 0 || static_cast<uint64_t>(count) * handler.recordSize > available) {
                QtfTrace(0,
                         "ProcessQTFMsgs: %s from Peripheral %d claims %d records of %u bytes in %u bytes: "
                         "dropped",
                         typeName, peripheral.GetPeripheralID(), count,
                         static_cast<unsigned>(handler.recordSize), static_cast<unsigned>(available));
                return;
            }
            // The length passed may exceed count * recordSize, so the count is what tells the
            // handler how many records there are.
            handler.handle(peripheral, body + 8, available, count);
            return;
        }
    }
    QtfTrace(0, "ProcessQTFMsgs: %s from Peripheral %d is too short (%u bytes): dropped", typeName,
             peripheral.GetPeripheralID(), static_cast<unsigned>(length));
}

// Applies a positive acknowledgement to the link. Each type is expected in one state: set-idle in
// QTF_NULL, configure in QTF_IDLE, set-active in QTF_CONFIGURED. In any other state it puts the
// link back to QTF_NULL, so that the sequence starts over.
void QtfMessageIntake::ProcessQTFOkAck(int32_t side, int32_t type, int32_t transactionID,
                                       PeripheralBase& peripheral) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    // Handled before the side is compared, because a maintenance-mode answer counts from either
    // side.
    if (type == qtf_msg::kSetMMReq) {
        QtfTrace(0, "Peripheral %d side %s acknowledged maintenance mode request, proceeding", peripheralID,
                 side != 0 ? "A" : "B");
        AdvanceMaintenanceMode(1, peripheralID);
        return;
    }
    const int32_t ackSide = side != 0 ? kQtfSideA : kQtfSideB;
    const int32_t activeSide = ActiveSide(peripheral);
    // An acknowledgement from the side that is not active must not move the link.
    if (ackSide != activeSide) return;
    QtfLinkStates& states = GetQtfLinkStates();
    const int32_t state = states.GetState(peripheral);
    int32_t next = QTF_NULL;
    switch (type) {
        case qtf_msg::kConfigureReq:
            next = state == QTF_IDLE ? QTF_CONFIGURED : QTF_NULL;
            break;
        case qtf_msg::kSetActiveReq:
            next = state == QTF_CONFIGURED ? QTF_ACTIVE : QTF_NULL;
            break;
        case qtf_msg::kSetIdleReq:
            // Only in QTF_NULL is the transaction ID checked. If 8 is expected and 7 arrives, the
            // answer belongs to an earlier request and is ignored with the state unchanged. In a
            // later state next stays QTF_NULL and the link is reset.
            if (state == QTF_NULL) {
                const int32_t expected = states.GetIdleTransactionID(peripheral);
                if (transactionID != expected) {
                    if (LNQGetTraceMask() & 0x80) {
                        QtfTrace(0,
                                 "ProcessQTFOkAck - Received stale IDLE Transaction ID %d for Peripheral %d, "
                                 "expecting %d from side %d",
                                 transactionID, peripheralID, expected, activeSide);
                    }
                    return;
                }
                next = QTF_IDLE;
            }
            break;
        default:
            // An unknown type returns here and so, unlike an acknowledgement out of order, leaves
            // the state alone.
            QtfTrace(4, "ProcessQTFOkAck - Invalid ActType %d specified from peripheral %d side %d qtf", type,
                     peripheralID, side);
            return;
    }
    states.SetState(peripheral, next);
}

// Replays a recorded acknowledgement. Where the link is further back than the acknowledgement
// implies, the steps in between are made up and passed through ProcessQTFOkAck, so its side and
// transaction checks still apply. The starting state is read once and selects the whole sequence.
void QtfMessageIntake::PlaybackProcessQTFOkAck(int32_t side, int32_t type, int32_t transactionID,
                                               PeripheralBase& peripheral) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const char* typeText = type == qtf_msg::kConfigureReq   ? "QTF_CONFIGURE_REQ "
                           : type == qtf_msg::kSetActiveReq ? "QTF_SET_ACTIVE_REQ "
                           : type == qtf_msg::kSetIdleReq   ? "QTF_SET_IDLE_REQ "
                                                            : "INVALID ";
    QtfTrace(0, "PlaybackProcessQTFOkAck - Peripheral %d, AckType = %s", peripheralID, typeText);
    QtfLinkStates& states = GetQtfLinkStates();
    const int32_t state = states.GetState(peripheral);
    QtfTrace(0, "PlaybackProcessQTFOkAck - Peripheral %d, Current State = %s", peripheralID,
             StateText(state));
    auto idle = [&](int32_t id) {
        QtfTrace(0, "PlaybackProcessQTFOkAck - QTF_SET_IDLE_REQ Peripheral %d ", peripheralID);
        ProcessQTFOkAck(side, qtf_msg::kSetIdleReq, id, peripheral);
    };
    auto configure = [&](int32_t id) {
        QtfTrace(0, "PlaybackProcessQTFOkAck - QTF_CONFIGURE_REQ Peripheral %d ", peripheralID);
        ProcessQTFOkAck(side, qtf_msg::kConfigureReq, id, peripheral);
    };
    auto setActive = [&](int32_t id) {
        QtfTrace(0, "PlaybackProcessQTFOkAck - QTF_SET_ACTIVE_REQ Peripheral %d ", peripheralID);
        ProcessQTFOkAck(side, qtf_msg::kSetActiveReq, id, peripheral);
    };
    // The transaction IDs of the synthesised steps follow the acknowledged one, wrapping as 32-bit IDs do.
    const int32_t t = transactionID;
    // Unsigned addition avoids signed overflow, which is undefined: for t = 2147483647, after(1)
    // is -2147483648.
    auto after = [t](uint32_t steps) { return static_cast<int32_t>(static_cast<uint32_t>(t) + steps); };
    switch (state) {
        case QTF_NULL:
            if (type == qtf_msg::kSetIdleReq) {
                const int32_t ackSide = side != 0 ? kQtfSideA : kQtfSideB;
                if (ackSide != ActiveSide(peripheral)) {
                    QtfTrace(0, "PlaybackProcessQTFOkAck - Peripheral=%d AckSide=%s Active=%d", peripheralID,
                             QTFCtrlBlock::SideName(ackSide), ActiveSide(peripheral));
                    states.SetState(peripheral, QTF_NULL);
                }
                idle(t);
            } else {
                // With t = 10 the steps carry 10, 11 and 12 and lead to QTF_ACTIVE. If 10 is not
                // the expected idle ID, the first step is ignored as stale and the other two,
                // finding the link in QTF_NULL, leave it there.
                idle(t);
                configure(after(1));
                setActive(after(2));
            }
            break;
        case QTF_IDLE:
            if (type == qtf_msg::kConfigureReq) {
                configure(t);
            } else if (type == qtf_msg::kSetIdleReq) {
                // Set-idle is expected only in QTF_NULL, so from here it takes the link back to
                // QTF_NULL; the same holds for the two states below.
                idle(t);
            } else {
                // The configure step is supplied first, because set-active straight from QTF_IDLE
                // would reset the link.
                configure(after(1));
                setActive(after(2));
            }
            break;
        case QTF_CONFIGURED:
            if (type == qtf_msg::kSetIdleReq) {
                idle(t);
            } else {
                // Any type other than set-idle completes the activation here, including a repeated
                // configure, which ProcessQTFOkAck alone would answer with a reset.
                setActive(t);
            }
            break;
        case QTF_ACTIVE:
            // Other acknowledgements leave an active link untouched in playback.
            if (type == qtf_msg::kSetIdleReq) idle(t);
            break;
        default:
            break;
    }
}

// Handles a refused request. On the active side any type other than the maintenance-mode request
// restarts the link from QTF_NULL; on the other side the link state stays as it is and only
// maintenance mode may be told.
void QtfMessageIntake::ProcessQTFErrorAck(int32_t side, int32_t type, PeripheralBase& peripheral) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    if (type == qtf_msg::kSetMMReq) {
        QtfTrace(0, "Peripheral %d side %s rejected maintenance mode request, aborting", peripheralID,
                 side != 0 ? "A" : "B");
        AdvanceMaintenanceMode(0, peripheralID);
        return;
    }
    const int32_t ackSide = side != 0 ? kQtfSideA : kQtfSideB;
    if (ackSide == ActiveSide(peripheral)) {
        // Read before the reset below, so the event reports the state in which the request was
        // refused.
        const int32_t state = GetQtfLinkStates().GetState(peripheral);
        char inserts[64];
        std::snprintf(inserts, sizeof inserts, "%d,%d,%d", peripheralID, type, state);
        Event(kEventQtfErrorAck, inserts, peripheralID, type, state, nullptr);
        GetQtfLinkStates().SetState(peripheral, QTF_NULL);
        return;
    }
    // qvo-tdm does not take an inactive side's failure to maintenance mode's error handling.
    if (!m_TVL) return;
    char text[64];
    std::snprintf(text, sizeof text, "In-Active QTF on side %s is out of service", side != 0 ? "A" : "B");
    // The side goes to maintenance mode as 1 for A and 0 for B; without a control block the
    // failure is not passed on.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block != nullptr)
        GetMaintenanceModeForm().HandleErrorsDuringMM(*block, text, side != 0 ? 1 : 0, kMMErrorQTF);
}

bool QtfMessageIntake::ProcessQTFCSTAEvent(const uint8_t* body, size_t length) {
    // The record fills its L bytes only: nothing of an earlier event stays behind them.
    int32_t peripheralID = 0;
    TracingReporter reporter;
    // The reader also fills in the peripheral ID, but nothing here uses it. Without an image no
    // event is processed and the result is false.
    const CSTAImage* image = ReadProcessCSTAEvent(body, body + length, &peripheralID, &reporter);
    if (image == nullptr) return false;
    CSTAEvent(*image, image->Area2());
    return true;
}

// The message starts at its type word, which available includes and length does not; both go to
// the relay unchanged.
void QtfMessageIntake::ProcessQTFAutoConfigMessage(int32_t peripheralID, const uint8_t* message,
                                                   size_t available, int32_t length) {
    const int32_t cnfgType = Word(message, 0);
    // Types 30 to 34 are relayed; 29 or 35, for example, is traced and dropped.
    if (cnfgType < 30 || cnfgType > 34) {
        QtfTrace(8, "ProcessQTFAutoConfigMessage: Invalid message type = %d", cnfgType);
        return;
    }
    m_CnfgRelay.RelayConfigMessage(peripheralID, cnfgType, message, available, length);
}

// The handler keeps references to the intake and the global information, so both must outlive the
// registration. The result is that of Register.
bool RegisterQtfMessageIntake(QVOInput& input, QtfMessageIntake& intake, GlobalInformation& info) {
    return input.Classes().Register(
        ic::kClassQTF, {"ProcessQTFMsgs",
                        [&intake, &info](const XrbHeader& header, const uint8_t* body) {
                            // The modes are set anew for every message, before it is processed, so
                            // a changed setting takes effect with the next message. Capture and
                            // tracing stay off while the object holding their setting is missing.
                            intake.SetPlaybackMode(info.IsPlaybackMode() != 0);
                            const QVOCtrlBlock* block = info.PeekQVOCtrlBlock();
                            intake.SetCaptureMessages(block != nullptr && block->GetCaptureMessages() == 1);
                            const GlobalObject* global = info.PeekGlobalObject();
                            intake.SetTraceMessages(global != nullptr && global->GetTraceQTFMsg() != 0);
                            intake.ProcessQTFMsgs(header, body);
                        },
                        // The intake traces its messages itself, with the peripheral and its QTF state.
                        nullptr, kTraceTypeQTF, ",", true, true});
}

// The single instance is made on first use, and building the blocks is left to the first call of
// EnsureBlocks.
QtfBlocksIntake& ProcessQtfBlocksIntake() {
    static QtfBlocksIntake intake(ProcessQtfBlocks(), std::function<void()>(&BuildProcessQtfBlocks));
    return intake;
}

// Builds the blocks once and does nothing after that. A build function takes precedence over a
// lookup; with neither the blocks stay uninitialised.
void QtfBlocksIntake::EnsureBlocks() {
    if (m_Blocks.IsInitialized()) return;
    if (m_Build) {
        m_Build();
    } else if (m_Lookup) {
        m_Blocks.Init(m_Lookup);
    }
}

void QtfBlocksIntake::RegisterClientStatus() {
    EnsureBlocks();
    // The XRB process reports its clients' status only to a process whose messages leave through XRB.
    if (GetGlobalInformation()->IsXRBOut() == 0) return;
    // Sends one four-byte checkpoint per block, with the XRB handle in the first byte and the rest
    // zero.
    for (size_t i = 0; i < m_Blocks.Count(); ++i) {
        uint8_t* body = XRBTryAllocBuffer(4);
        // Stops at the first failed allocation: requests already sent stand, and the remaining
        // blocks are not registered.
        if (body == nullptr) {
            QtfTrace(0, "QTFCtrlBlock::RegisterXRBClientStatus - failed to allocate XRB buffer!");
            return;
        }
        body[0] = m_Blocks.At(i)->GetXRBHandle();
        body[1] = body[2] = body[3] = 0;
        XRBSendCheckpoint(0, 9, 0, body, 4);
    }
}

// Works on the blocks as they are; unlike ClientType it does not build them first.
bool QtfBlocksIntake::ClientStatus(bool sideA, uint8_t handle, uint32_t status) {
    return m_Blocks.ClientStatus(sideA, handle, status);
}

// A block type of -1 means the blocks determine none, and the caller's own type is kept.
int32_t QtfBlocksIntake::ClientType(int32_t own) {
    EnsureBlocks();
    const int32_t type = m_Blocks.GetKQClientType();
    return type != -1 ? type : own;
}

uint16_t QtfBlocksIntake::NextClientType(uint16_t current) {
    return static_cast<uint16_t>(m_Blocks.GetOtherClientType(current));
}

// Registers four types, all with record size 0, so their handlers ignore the count. A type that
// already has a handler keeps it, since the results of RegisterType are not looked at. A base
// object that is not a Peripheral is passed over silently.
void RegisterPeripheralServiceEvents(QtfMessageIntake& intake) {
    intake.RegisterType(Peripheral::kQTFUpdatePeripheralConfigTable,
                        {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                             if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                                 peripheral->UpdatePeripheralPerform(data, length);
                         }});
    intake.RegisterType(Peripheral::kQTFReportingConfigInd,
                        {0, [](PeripheralBase& base, const uint8_t* data, size_t length, int32_t) {
                             auto* peripheral = dynamic_cast<Peripheral*>(&base);
                             if (peripheral == nullptr) return;
                             // The flag is false only for side B, so a peripheral with no active
                             // side is treated like side A.
                             peripheral->ProcessQTFReportingConfigInd(
                                 data, length, peripheral->GetActiveSide() != kQtfSideB);
                         }});
    intake.RegisterType(Peripheral::kQTFQueryActiveCallsReq,
                        {0, [](PeripheralBase& base, const uint8_t*, size_t, int32_t) {
                             if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
                                 peripheral->QueryActiveCalls();
                         }});
    intake.RegisterType(kQTFQueryActiveAgentsReq,
                        {0, [](PeripheralBase& base, const uint8_t*, size_t, int32_t) {
                             // A peripheral without agents gets no answer to this query.
                             if (PeripheralAgents* agents = PeripheralAgents::Of(base))
                                 agents->QueryActiveAgentsReq();
                         }});
}
