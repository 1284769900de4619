/*
 * Rewrites the dialog id inside router messages, in place, so that the router sees one dialogue
 * where several peripherals each use an id of their own. On the way out, a DialogID object is
 * found or created, the sender and its own id are recorded in it, and the object's id goes into
 * the message. On the way in, the router's id finds that object, which gives back the peripheral
 * and id last recorded. The two directions share only the control block's DialogID objects, so an
 * inbound message can be routed only after an outbound one set up its dialogue.
 */
#include "routing/ivr_link/dialogue_relay.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "model/call/call.h"
#include "platform/byte_order.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/call_matrix.h"
#include "routing/ivr_link/ivr_link_trace.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"

using ivr_link::Address;
using ivr_link::PIDOf;

namespace {

// Body offsets count from the end of the 8-byte header, so the dialog id of an ordinary message
// sits at byte 16. A DIALOG_FAIL has its failure type at that same place, which is why it must be
// told apart before the word is read as an id.
constexpr size_t kDIDBodyOffset = 8;
constexpr size_t kFailureTypeBodyOffset = 8;
constexpr size_t kNumOfEventsBodyOffset = 12;
constexpr size_t kFirstFailureDIDBodyOffset = 20;
constexpr size_t kEventBodyOffset = 20;  // CALL_EVENT_REPORT's Event

// Both ends of a pair are inclusive: type 12 matches {11, 13}, and a single type is written twice,
// as {19, 19}. The list needs an even number of entries, because the loop steps by two and reads
// the entry after `it`.
bool InList(int32_t type, std::initializer_list<int32_t> ranges) {
    // `ranges` holds pairs {first, last}.
    for (auto it = ranges.begin(); it != ranges.end(); it += 2) {
        if (type >= *it && type <= *(it + 1)) return true;
    }
    return false;
}

// Does no bounds check; the caller has to prove first that four bytes lie at `offset`.
int32_t LoadI32(std::span<const uint8_t> message, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(message.data() + offset));
}

// Overwrites the id in the caller's buffer, so the old id must be read before this call if it is
// still needed.
void Divert(std::span<uint8_t> message, size_t offset, int32_t id) {
    platform::StoreU32(message.data() + offset, static_cast<uint32_t>(id));
}

const char* TypeName(int32_t type) {
    return vxrt::VXRTTypeName(type);
}

// Decides only whether an unknown inbound dialogue is traced; routing doesn't depend on it.
bool SimplifiedKQ(const IVRLinkContext& context) {
    return context.kqClientType == 51 || context.kqClientType == 52;
}

// The new object gets the next id of the control block, which is what the router will see, and
// keeps `replaced`, the sender's own id, for the way back.
DialogID* NewDialog(IVRLinkContext& context, PeripheralBase& peripheral, int32_t replaced) {
    return AddDialogID(context.block, &peripheral, GetNextDialogID(context.block), replaced);
}

// Changes who gets the replies without changing the id the router knows. If object 900 holds the
// call manager's id 70 and the IVR then sends its id 12, the router still sees 900, and its next
// message on 900 goes to the IVR as 12.
void Repoint(DialogID& dialog, PeripheralBase& peripheral, int32_t replaced) {
    dialog.m_DialogIDReplaced = replaced;
    dialog.m_Peripheral = &peripheral;
}

// Step 2 with call-matrix matching. Returns the router's id, or nothing when the message stays as it is
// (`stop`), or -1 to go on to a new dialogue.
int32_t OutByCallMatrix(IVRLinkContext& context, PeripheralBase& sender, Call* call, int32_t type,
                        int32_t did, bool& stop) {
    // Only the first linked call manager is consulted, so the order in which call managers were
    // linked decides whose matrices are used.
    PeripheralBase* callManager = context.links.FirstAgentPeripheral(sender);
    CallMatrices* matrices =
        callManager != nullptr && context.matricesOf ? context.matricesOf(*callManager) : nullptr;
    if (callManager == nullptr || matrices == nullptr) {
        QVOTraceMessage(4, "Peripheral::ProcessVXRTMessageOut - AgentPeripheralList empty!");
        stop = true;
        return did;
    }
    if (call == nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut - 3 - !WARNING! - An active call matching to DialogID:%d in "
            "VXRT Msg:%s is not found.",
            did, TypeName(type));
        return -1;
    }
    // The trunk number is the key of the matrix. Without one there is nothing to share a dialogue
    // through, so the caller opens one for this sender alone.
    const int32_t trunk = call->GetTrunkNumber();
    if (trunk < 0) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut - 4 - !WARNING! - Active call matching to DialogID:%d in "
            "VXRT Msg:%s does not have trunk assignment.",
            did, TypeName(type));
        return -1;
    }
    // A trunk seen for the first time gets its matrix here, so that later messages on the trunk
    // find the dialog id stored below.
    CallMatrix* matrix = matrices->FindCallMatrixByTrunk(trunk);
    if (matrix == nullptr) matrix = matrices->AddCallMatrix(trunk, GetGlobalInformation()->GetCurrentTime());
    if (matrix == nullptr) {
        QVOTraceMessage(4, "Peripheral::ProcessVXRTMessageOut - CallMatrix not found!");
        stop = true;
        return did;
    }
    if (matrix->m_Call == nullptr) ivr_link::FindWLKCallAppearance(*matrices, *matrix, &sender);
    Call* wlkCall = matrix->m_Call;
    // The matrix's own dialog id comes first; the cross reference of the call-manager call is the
    // fallback, which lets the IVR join a dialogue the call manager has already opened. An id
    // whose object no longer exists gives null and leads to a new dialogue.
    int32_t reuse = matrix->m_DialogID;
    if (reuse == -1 && wlkCall != nullptr) reuse = wlkCall->GetRoutingCrossRefID();
    DialogID* dialog = reuse != -1 ? FindDialogID(context.block, reuse) : nullptr;
    if (dialog != nullptr) {
        Repoint(*dialog, sender, did);
    } else {
        dialog = NewDialog(context, sender, did);
        matrix->m_DialogID = dialog->m_DialogID;
    }
    if (wlkCall != nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut - 5 - !INFORM! - DialogID:%d on PID:%d for %s is diverted "
            "to dialogID:%d of WLKCall:%d(0x%x).",
            did, PIDOf(&sender), TypeName(type), dialog->m_DialogID, wlkCall->GetCallID(), Address(wlkCall));
    } else {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut - 6 - !WARNING! - DialogID:%d on PID:%d for %s is diverted "
            "to dialogID:%d (No WLK call is found).",
            did, PIDOf(&sender), TypeName(type), dialog->m_DialogID);
    }
    stop = true;
    return dialog->m_DialogID;
}

// Step 2 with the default matching.
int32_t OutByVRUComponent(IVRLinkContext& context, PeripheralBase& sender, Call* call, int32_t type,
                          int32_t did, std::span<uint8_t> message, bool& stop) {
    if (call == nullptr) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut - 7 - !WARNING! - An active call matching to DialogID:%d in "
            "VXRT Msg:%s is not found.",
            did, TypeName(type));
        // With no call to go by, a CALL_EVENT_REPORT can still reach its dialogue through the
        // replaced id, but only for client type 52, a nonzero id and event 5. The size test comes
        // first, as the event word ends at byte 32 of the message.
        if (type == vxrt::CALL_EVENT_REPORT) {
            const bool ended = message.size() >= vxrt::kHeaderSize + kEventBodyOffset + 4 &&
                               LoadI32(message, vxrt::kHeaderSize + kEventBodyOffset) == 5;
            if (sender.GetClientType() == 52 && did != 0 && ended) {
                if (DialogID* dialog = FindDialogIDByReplaced(context.block, did)) {
                    LNQTraceMessage(
                        "Peripheral::ProcessVXRTMessageOut - 9 - !WARNING! - DialogID:%d on PID:%d for %s "
                        "is diverted to dialogID:%d (No WLK call is found).",
                        did, PIDOf(&sender), TypeName(type), dialog->m_DialogID);
                    stop = true;
                    return dialog->m_DialogID;
                }
            }
            // A report on a dialogue the router never saw from here opens no new dialogue.
            LNQTraceMessage("Peripheral::ProcessVXRTMessageOut - 10 - !INFORM! DialogID Not Found");
            stop = true;
            return did;
        }
        // Other types may open a dialogue without a call: -1 with `stop` still false sends the
        // caller on to create one.
        return -1;
    }
    // The call's routing cross reference is the link between messages here: it holds the router's
    // id from the first message on, so later ones reuse the same object.
    const int32_t xref = call->GetRoutingCrossRefID();
    DialogID* dialog = xref != -1 ? FindDialogID(context.block, xref) : nullptr;
    if (dialog != nullptr) {
        Repoint(*dialog, sender, did);
    } else if (type == vxrt::CALL_EVENT_REPORT) {
        LNQTraceMessage("Peripheral::ProcessVXRTMessageOut - 10 - !INFORM! DialogID Not Found");
        stop = true;
        return did;
    } else {
        dialog = NewDialog(context, sender, did);
        call->SetRoutingCrossRefID(dialog->m_DialogID);
    }
    // Copied out because the DIALOG_FAIL branch deletes the object, while the id is still needed
    // for the message.
    const int32_t routerID = dialog->m_DialogID;
    LNQTraceMessage(
        "Peripheral::ProcessVXRTMessageOut - 8 - !INFORM! - DialogID:%d on PID:%d for %s is diverted to "
        "dialogID:%d.",
        did, PIDOf(&sender), TypeName(type), routerID);
    if (type == vxrt::DIALOG_FAIL) {
        // Clearing the cross reference keeps the call from naming a deleted dialogue; its next
        // message that may open one then starts afresh.
        if (call->GetRoutingCrossRefID() == routerID) call->SetRoutingCrossRefID(-1);
        DeleteDialogID(context.block, routerID);
    }
    stop = true;
    return routerID;
}

}  // namespace

int32_t VXRTMessageType(std::span<const uint8_t> message) {
    return message.size() >= vxrt::kHeaderSize ? LoadI32(message, vxrt::kHeaderType) : -1;
}

// The two directions number their types differently, so the same number can give opposite answers:
// 41 carries an id inbound but not outbound, and 42 the reverse.
bool VXRTTypeWithoutDialogID(int32_t type, bool inbound) {
    if (inbound) {
        return InList(type,
                      {1, 6, 11, 13, 19, 19, 21, 23, 28, 29, 36, 40, 42, 43, 45, 46, 48, 48, 50, 51, 53, 53});
    }
    return InList(type, {1, 6, 11, 13, 19, 19, 21, 23, 28, 29, 36, 41, 43, 44, 46, 47, 49, 49, 51, 52});
}

std::optional<size_t> VXRTDialogIDOffset(std::span<const uint8_t> message, bool inbound) {
    const int32_t type = VXRTMessageType(message);
    if (type < 0 || VXRTTypeWithoutDialogID(type, inbound)) return std::nullopt;
    const size_t body = vxrt::kHeaderSize;
    if (type == vxrt::DIALOG_FAIL) {
        // Checking for all 32 bytes up front also covers the two smaller offsets read next, the
        // failure type and the event count.
        if (message.size() < body + kFirstFailureDIDBodyOffset + 4) return std::nullopt;
        if (LoadI32(message, body + kFailureTypeBodyOffset) != 2) return std::nullopt;
        if (LoadI32(message, body + kNumOfEventsBodyOffset) < 1) return std::nullopt;
        return body + kFirstFailureDIDBodyOffset;
    }
    if (message.size() < body + kDIDBodyOffset + 4) return std::nullopt;
    return body + kDIDBodyOffset;
}

// Expects an offset obtained from VXRTDialogIDOffset for the same message, since the length isn't
// checked again.
int32_t VXRTDialogIDAt(std::span<const uint8_t> message, size_t offset) {
    return LoadI32(message, offset);
}

PeripheralBase* ProcessVXRTMessageIn(IVRLinkContext& context, PeripheralBase& self,
                                     std::span<uint8_t> message) {
    const int32_t type = VXRTMessageType(message);
    if (type < 0) return nullptr;
    const std::optional<size_t> offset = VXRTDialogIDOffset(message, true);
    if (!offset) {
        if (type == vxrt::DIALOG_FAIL) {
            const int32_t failureType = message.size() >= vxrt::kHeaderSize + kFailureTypeBodyOffset + 4
                                            ? LoadI32(message, vxrt::kHeaderSize + kFailureTypeBodyOffset)
                                            : -1;
            LNQTraceMessage(
                "Peripheral::ProcessVXRTMessageIn - !WARNING! - No Dialog ID can be extracted from "
                "DialogFail event with type %d.",
                failureType);
        } else {
            LNQTraceMessage(
                "Peripheral::ProcessVXRTMessageIn - !INFORM! - No Dialog ID is needed for VXRT Msg:%s.",
                TypeName(type));
        }
        return &self;
    }
    const int32_t did = LoadI32(message, *offset);
    DialogID* dialog = FindDialogID(context.block, did);
    // The message is left untouched here, and the null result tells the caller that nobody owns
    // the dialogue.
    if (dialog == nullptr || dialog->m_Peripheral == nullptr) {
        if (SimplifiedKQ(context)) {
            LNQTraceMessage(
                "Peripheral::ProcessVXRTMessageIn - !ERROR! - A Dialog object with ID:%d for VXRT Msg:%s is "
                "not found.",
                did, TypeName(type));
        }
        return nullptr;
    }
    // From here the buffer holds the peripheral's id. Passing it through again would look that id
    // up as if it were the router's, so each message may be relayed only once.
    Divert(message, *offset, dialog->m_DialogIDReplaced);
    if (type == vxrt::DIALOG_FAIL) {
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageIn - !INFORM! - DialogID:%d is diverted to dialogID:%d on PID:%d.",
            did, dialog->m_DialogIDReplaced, PIDOf(dialog->m_Peripheral));
    }
    // This may be a peripheral other than `self`: the last one that sent on the dialogue gets the
    // message.
    return dialog->m_Peripheral;
}

int32_t ProcessVXRTMessageOut(IVRLinkContext& context, PeripheralBase& sender, std::span<uint8_t> message) {
    const int32_t type = VXRTMessageType(message);
    if (type < 0) return -1;
    const int32_t pid = PIDOf(&sender);
    const std::optional<size_t> offset = VXRTDialogIDOffset(message, false);
    if (!offset) {
        if (type == vxrt::DIALOG_FAIL) {
            const int32_t failureType = message.size() >= vxrt::kHeaderSize + kFailureTypeBodyOffset + 4
                                            ? LoadI32(message, vxrt::kHeaderSize + kFailureTypeBodyOffset)
                                            : -1;
            LNQTraceMessage(
                "Peripheral::ProcessVXRTMessageOut(PID=%d): No Dialog ID can be extracted from DialogFail "
                "event with type %d",
                pid, failureType);
        } else {
            LNQTraceMessage(
                "Peripheral::ProcessVXRTMessageOut(PID=%d): No Dialog ID is needed for VXRT Msg:%s", pid,
                TypeName(type));
        }
        return -1;
    }
    const int32_t did = LoadI32(message, *offset);

    // Client type 51 needs no call or matrix to find its dialogue: its own id is looked up among
    // the replaced ids, and a miss opens a new one. The other client types have to go through the
    // call model below.
    if (sender.GetClientType() == 51) {
        DialogID* dialog = FindDialogIDByReplaced(context.block, did);
        if (dialog == nullptr) dialog = NewDialog(context, sender, did);
        const int32_t routerID = dialog->m_DialogID;
        // The pending call remembers the router's id, which OutByCallMatrix later reads as its
        // fallback when the IVR sends for the same caller.
        if (Call* routed = ivr_link::FindPendingRouteCall(sender, did))
            routed->SetRoutingCrossRefID(routerID);
        Divert(message, *offset, routerID);
        LNQTraceMessage(
            "Peripheral::ProcessVXRTMessageOut(PID=%d): DialogID:%d is diverted to dialogID:%d on PID:%d "
            "for %s",
            pid, did, routerID, pid, TypeName(type));
        // The failure ends the dialogue, but the object goes only after its id has been written
        // into the message.
        if (type == vxrt::DIALOG_FAIL) DeleteDialogID(context.block, routerID);
        return routerID;
    }

    // May be null; both matching methods handle that case themselves.
    Call* call = ivr_link::FindCallByVRURouterDialogID(sender, did);
    bool stop = false;
    const int32_t routerID = context.matchingMethod == kMatchByCallMatrix
                                 ? OutByCallMatrix(context, sender, call, type, did, stop)
                                 : OutByVRUComponent(context, sender, call, type, did, message, stop);
    // `stop` means the id is final. When a helper returned the message's own id, this store writes
    // back the same value and the message stays as it was.
    if (stop) {
        Divert(message, *offset, routerID);
        return routerID;
    }
    // A new dialogue of this peripheral alone; the periodic sweep of lingering dialogues ages it out.
    DialogID* dialog = NewDialog(context, sender, did);
    Divert(message, *offset, dialog->m_DialogID);
    return dialog->m_DialogID;
}
