/*
 * Builds the call event messages for the CTI servers from a call's current data and sends them to
 * the control blocks. An event method first decides whether the call is reported; a builder then
 * adds up the size of the body and fills it through Writer, and SendBody hands it to the installed
 * client output, which puts each block's CTI number in front. The call carries the state the
 * events share: the created event sets its notify mark, unforced data updates and activation
 * changes need that mark, and the terminated event clears it.
 */
#include "cti/cti_call_events.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "events/call_road/csta_handler_support.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

namespace {

// Bytes a text takes in a body: a two-byte length, the characters and at least one zero byte,
// rounded up to a multiple of four. Length 1 gives 7 & ~3 = 4; length 2 needs 5 bytes and gives 8
// & ~3 = 8. An empty text still takes 4. The rounding keeps the 32-bit fields that follow on a
// four-byte boundary.
size_t FloatingSize(size_t length) {
    return (length + 6) & ~size_t{3};
}

// The search covers limit + 1 bytes, so a text of exactly `limit` characters with its zero behind
// it is measured in full. When no zero turns up, the text is longer and is cut to the limit. Null
// counts as empty.
size_t Bounded(const char* text, size_t limit) {
    if (text == nullptr) return 0;
    const void* end = std::memchr(text, 0, limit + 1);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// A text cut to its limit, measured once and written once.
struct Text {
    // Borrowed, not copied: the string must stay in place until the Writer has written it. May be
    // null, and the length is then 0.
    const char* text;
    size_t length;
    Text(const char* value, size_t limit) : text(value), length(Bounded(value, limit)) {}
    size_t Size() const { return FloatingSize(length); }
};

// Fills a body from front to back at a running offset. It neither checks the end nor grows the
// vector, so a builder must size the body to the exact sum of what it writes; a field added to a
// builder needs its bytes added to that builder's size as well.
class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : m_Out(out) {}
    void I32(int32_t value) {
        platform::StoreU32(m_Out.data() + m_At, static_cast<uint32_t>(value));
        m_At += 4;
    }
    // Stores the low 16 bits only: 70000 would go out as 4464.
    void U16(int32_t value) {
        platform::StoreU16(m_Out.data() + m_At, static_cast<uint16_t>(value));
        m_At += 2;
    }
    void Floating(const Text& text) {
        platform::StoreU16(m_Out.data() + m_At, static_cast<uint16_t>(text.length));
        // An empty text may come with a null pointer, which must not reach memcpy.
        if (text.length > 0) std::memcpy(m_Out.data() + m_At + 2, text.text, text.length);
        // Steps over the closing zero and the padding without writing them; they are zero because
        // the builders create their bodies zero-filled.
        m_At += text.Size();
    }
    size_t At() const { return m_At; }

  private:
    std::vector<uint8_t>& m_Out;
    size_t m_At = 0;
};

// The first connection: the source, or the destination when the source call id is -1.
const CallConnection& FirstConnection(const Call& call) {
    return call.GetSourceConnection().GetCallID() != -1 ? call.GetSourceConnection()
                                                        : call.GetDestinationConnection();
}

// The strings the created and data update events share, in their order.
std::vector<Text> CallTexts(const Call& call) {
    // The order is part of the message layout, and both builders write the list as it stands. With
    // the ten peripheral variables below there are 18 texts, which take 18 * 4 = 72 bytes when all
    // are empty.
    std::vector<Text> texts = {
        Text(call.GetANI(), kCTICallTextLimit),
        Text(call.GetUserToUser(), kCTICallTextLimit),
        Text(call.GetDNIS(), kCTICallTextLimit),
        Text(call.GetCallerEnteredDigits(), kCTICallTextLimit),
        Text(call.GetDigitsDialed(), kCTICallTextLimit),
        Text(call.GetWrapupData(), kCTICallTextLimit),
        Text(call.GetAgentRTCustomerPhoneNumber(), kCTICustomerNumberLimit),
        Text(call.GetAgentRTCustomerAccountNumber(), kCTICustomerNumberLimit),
    };
    for (int i = 0; i < 10; ++i) texts.emplace_back(call.GetPeripheralVar(i), kCTICallTextLimit);
    return texts;
}

// The CTI client entries that fit `room` bytes, newest kept: the first index written.
int32_t FirstHistoryEntry(const Call& call, size_t room, size_t* size) {
    // Walks back from the newest entry and adds up sizes as WriteHistory will use them. A
    // five-character signature takes 8 bytes and its time stamp 4, so with three such entries and
    // a room of 30 the last two fit, `size` becomes 24 and the result is 1. When nothing fits, the
    // result is the entry count and the size stays 0.
    const int32_t count = call.GetNumCTIClients();
    *size = 0;
    int32_t first = count;
    while (first > 0) {
        const CTIClientHistory* entry = call.GetCTIClient(first - 1);
        const size_t entrySize =
            Text(entry != nullptr ? entry->m_ClientSignature.c_str() : nullptr, kCTISignatureLimit).Size() +
            4;
        // Stops at the first entry that is too large instead of trying older, shorter ones, so the
        // entries kept are an unbroken run up to the newest.
        if (*size + entrySize > room) break;
        *size += entrySize;
        --first;
    }
    return first;
}

// The text limit and the treatment of a null entry must match FirstHistoryEntry, which reckoned
// the space: a null entry is 8 bytes there, and an empty text with a zero time stamp here.
void WriteHistory(Writer& writer, const Call& call, int32_t first) {
    for (int32_t i = first; i < call.GetNumCTIClients(); ++i) {
        const CTIClientHistory* entry = call.GetCTIClient(i);
        writer.Floating(
            Text(entry != nullptr ? entry->m_ClientSignature.c_str() : nullptr, kCTISignatureLimit));
        writer.I32(entry != nullptr ? static_cast<int32_t>(entry->m_TimeStamp) : 0);
    }
}

using cti_support::Info;
using cti_support::TraceCTIMsg;

// The peripheral a call is reported in; false when the call is not reported at all (an IVR call that is
// not CTI-aware in a node of client type 51 or 54).
bool ReportedPeripheral(const Call& call, int32_t* peripheralID, uint16_t* clientType) {
    // Both outputs are filled before the decision and so hold on a false result too;
    // SendCallReclassified uses them then. A call without a peripheral object gets client type 0,
    // which cannot match 13, and is therefore reported.
    const Peripheral* peripheral = call.GetPeripheral();
    *peripheralID = call.GetPeripheralID();
    *clientType = peripheral != nullptr ? static_cast<uint16_t>(peripheral->GetClientType()) : 0;
    // This is the controller's own client type, not that of the call's peripheral.
    const int32_t kq = Info().GetClientType();
    return !((kq == 51 || kq == 54) && *clientType == 13 && !call.IsFlag(CallFlag::CTIAware));
}

// An IVR call that is not reported: the dropping is traced on a KQ of client type 51 or 52 with simplified
// tracing on (`format` takes the call id and the peripheral id).
void TraceDropped(const char* format, const Call& call) {
    // The callers come here after ReportedPeripheral returned false, which takes a controller of
    // type 51 or 54, so of the two only 51 leaves a trace.
    const int32_t kq = Info().GetClientType();
    const GlobalObject* global = Info().PeekGlobalObject();
    if ((kq == 51 || kq == 52) && global != nullptr && global->GetTraceSimplified() != 0)
        LNQTraceMessage(format, call.GetCallID(), call.GetPeripheralID());
}

// The body begins at the peripheral id; the CTI number differs from block to block and is added by
// the client output.
void SendBody(uint8_t type, const std::vector<uint8_t>& body) {
    GetCtiClientOutput().SendToCTIClients(type, body.data(), body.size());
}

const char* DeviceOf(const CallConnection& connection) {
    return connection.GetDeviceID();
}

}  // namespace

// `room` bounds the client history alone. The fixed fields and the texts are written in full even
// if they exceed it, and the history is then left out.
std::vector<uint8_t> BuildCTICallCreatedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                             int32_t reason, size_t room) {
    const Text source(call.GetSourceConnection().GetDeviceID(), kDeviceIDFieldSize);
    const Text destination(call.GetDestinationConnection().GetDeviceID(), kDeviceIDFieldSize);
    const std::vector<Text> texts = CallTexts(call);
    // The fixed part is 11 fields of 4 bytes and 6 of 2, together 56. With both devices and the 18
    // texts empty and no history, the body is 56 + 4 + 4 + 4 + 72 = 140 bytes.
    size_t size = 56 + source.Size() + destination.Size() + 4;  // the empty expanded call context block
    for (const Text& text : texts) size += text.Size();
    size_t historySize = 0;
    // The comparison keeps the unsigned subtraction from wrapping round to a huge room once the
    // size has passed the limit.
    const int32_t first = FirstHistoryEntry(call, room > size ? room - size : 0, &historySize);
    size += historySize;
    // Zero-filled at its final size before the first write; Writer relies on both.
    std::vector<uint8_t> body(size, 0);
    Writer writer(body);
    const Call* controller = call.GetConferenceControllerCall();
    writer.I32(peripheralID);
    writer.U16(clientType);
    // The number of entries written at the end of the body, not the call's total: with 5 clients
    // and a first index of 3 it is 2.
    writer.U16(call.GetNumCTIClients() - first);
    writer.U16(call.GetPeripheralCallType());
    writer.U16(call.GetCalledPartyDisposition());
    writer.I32(call.GetAgentRTCampaignID());
    writer.I32(call.GetAgentRTQueryRuleID());
    writer.U16(controller != nullptr ? 1 : 0);
    writer.U16(0);  // conference parties: their list is written by the conference logic's events
    writer.I32(call.GetCallID());
    writer.I32(call.GetSourceConnection().GetDeviceIDType());
    writer.I32(call.GetDestinationConnection().GetDeviceIDType());
    writer.I32(call.GetTrunkGroupID());
    writer.I32(call.GetRouterCallKey().dateOfCall);
    writer.I32(call.GetRouterCallKey().callID);
    writer.I32(call.GetRouterCallKeySequenceNumber());
    writer.I32(reason);
    writer.Floating(source);
    writer.Floating(destination);
    for (const Text& text : texts) writer.Floating(text);
    writer.I32(0);  // expanded call context: none
    WriteHistory(writer, call, first);
    return body;
}

// Unlike the created event, this one carries the connection states and the agents' extensions, and
// its reason is a 16-bit field. `room` again limits the history only.
std::vector<uint8_t> BuildCTICallDataUpdateBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                int32_t reason, size_t room) {
    // When the source has no call id this is the destination connection, and the destination
    // device is then written twice, as the first device and as the destination.
    const CallConnection& firstConnection = FirstConnection(call);
    const Text first(DeviceOf(firstConnection), kDeviceIDFieldSize);
    const Text destination(call.GetDestinationConnection().GetDeviceID(), kDeviceIDFieldSize);
    const std::vector<Text> texts = CallTexts(call);
    // An extension counts only when its side has an agent id; otherwise null makes an empty text
    // of 4 bytes, so the field keeps its place in the body.
    const Text sourceExtension(call.GetSourceAgentID() != nullptr ? call.GetSourceAgentExtension() : nullptr,
                               kDeviceIDFieldSize);
    const Text destinationExtension(
        call.GetDestinationAgentID() != nullptr ? call.GetDestinationAgentExtension() : nullptr,
        kDeviceIDFieldSize);
    // The fixed part is 10 fields of 4 bytes and 10 of 2, together 60; the last 4 bytes are the
    // empty expanded call context. The two extensions are added here but written after the shared
    // texts.
    size_t size =
        60 + first.Size() + destination.Size() + sourceExtension.Size() + destinationExtension.Size() + 4;
    for (const Text& text : texts) size += text.Size();
    size_t historySize = 0;
    const int32_t firstEntry = FirstHistoryEntry(call, room > size ? room - size : 0, &historySize);
    size += historySize;
    std::vector<uint8_t> body(size, 0);
    Writer writer(body);
    writer.I32(peripheralID);
    writer.U16(clientType);
    writer.U16(call.GetNumCTIClients() - firstEntry);
    writer.U16(call.GetPeripheralCallType());
    writer.U16(call.GetCalledPartyDisposition());
    writer.I32(call.GetAgentRTCampaignID());
    writer.I32(call.GetAgentRTQueryRuleID());
    writer.I32(call.GetCallID());
    writer.I32(call.GetTrunkGroupID());
    // SendActivation keeps this flag, so an update tells the server whether the call was last
    // activated or deactivated.
    writer.U16(call.IsFlag(CallFlag::ActiveCTICall) ? 1 : 0);
    writer.U16(call.HasConferenceControllerCall() ? 1 : 0);
    writer.I32(firstConnection.GetDeviceIDType());
    writer.I32(call.GetDestinationConnection().GetDeviceIDType());
    writer.I32(call.GetRouterCallKey().dateOfCall);
    writer.I32(call.GetRouterCallKey().callID);
    writer.I32(call.GetRouterCallKeySequenceNumber());
    writer.U16(reason);
    writer.U16(call.GetSourceConnection().GetState());
    writer.U16(call.GetDestinationConnection().GetState());
    writer.U16(0);  // conference parties
    writer.Floating(first);
    writer.Floating(destination);
    for (const Text& text : texts) writer.Floating(text);
    writer.Floating(sourceExtension);
    writer.Floating(destinationExtension);
    writer.I32(0);  // expanded call context: none
    WriteHistory(writer, call, firstEntry);
    return body;
}

// The shortest of the single-call bodies shown here: 20 fixed bytes and one device. A
// four-character device takes (4 + 6) & ~3 = 8 bytes, which makes 28.
std::vector<uint8_t> BuildCTICallTerminatedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                int32_t reason) {
    const CallConnection& firstConnection = FirstConnection(call);
    const Text device(DeviceOf(firstConnection), kDeviceIDFieldSize);
    std::vector<uint8_t> body(20 + device.Size(), 0);
    Writer writer(body);
    writer.I32(peripheralID);
    writer.U16(clientType);
    writer.U16(0);
    writer.I32(call.GetCallID());
    writer.I32(firstConnection.GetDeviceIDType());
    writer.I32(reason);
    writer.Floating(device);
    return body;
}

// Gives the call's present id and device next to the new id and devices. The call is only read, so
// the old values are right as long as the caller has not yet changed it. A null new source or
// destination is written as an empty text.
std::vector<uint8_t> BuildCTICallReclassifiedBody(const Call& call, int32_t peripheralID, uint16_t clientType,
                                                  int32_t reason, int32_t newCallID, const char* newSource,
                                                  int32_t newSourceType, const char* newDestination,
                                                  int32_t newDestinationType) {
    const CallConnection& firstConnection = FirstConnection(call);
    const Text device(DeviceOf(firstConnection), kDeviceIDFieldSize);
    const Text source(newSource, kDeviceIDFieldSize);
    const Text destination(newDestination, kDeviceIDFieldSize);
    // Seven 32-bit fields and two 16-bit ones make the 32 fixed bytes; the three device texts
    // follow.
    std::vector<uint8_t> body(32 + device.Size() + source.Size() + destination.Size(), 0);
    Writer writer(body);
    writer.I32(peripheralID);
    writer.U16(clientType);
    writer.U16(0);
    writer.I32(call.GetCallID());
    writer.I32(newCallID);
    writer.I32(firstConnection.GetDeviceIDType());
    writer.I32(newSourceType);
    writer.I32(newDestinationType);
    writer.I32(reason);
    writer.Floating(device);
    writer.Floating(source);
    writer.Floating(destination);
    return body;
}

// Has the layout of the terminated body with call id -1 in place of a single call, device type and
// reason 0 and an empty device: 20 + 4 = 24 bytes. The receiver sees the same message type, so the
// two layouts must stay alike.
std::vector<uint8_t> BuildCTITerminateAllCallsBody(int32_t peripheralID, uint16_t clientType) {
    std::vector<uint8_t> body(24, 0);
    Writer writer(body);
    writer.I32(peripheralID);
    writer.U16(clientType);
    writer.U16(0);
    writer.I32(-1);
    writer.I32(0);
    writer.I32(0);
    writer.Floating(Text(nullptr, 0));
    return body;
}

void CtiBlocksClientOutput::SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) {
    // A copy of the list: a block that changes while the messages go out does not disturb the loop.
    const std::vector<CTICtrlBlock*> blocks = CTICtrlBlock::GetCTICtrlBlockList();
    // The first four bytes are kept for the CTI number. The records are copied once, and only the
    // number is rewritten from block to block.
    std::vector<uint8_t> body(4);
    if (length > 0) body.insert(body.end(), records, records + length);
    for (CTICtrlBlock* block : blocks) {
        // A block can be in the list without a server behind it, so both its presence and a usable
        // handle are required.
        if (block == nullptr || !block->IsPresent() || block->GetXRBHandle() == kCtiNoHandle) continue;
        platform::StoreU32(body.data(), static_cast<uint32_t>(block->GetCTINumber()));
        CtiSendSink()(block->GetXRBHandle(), type, body.data(), body.size());
    }
}

// A call that is no CTI call, or has no valid id, is left untouched. One that ReportedPeripheral
// turns down sends nothing but still goes through the state changes below.
void CtiBlocksCallEvents::SendCallCreated(Call& call, int32_t reason) {
    if (!call.IsCTICall()) return;
    if (call.GetCallID() == -1) {
        LNQTraceMessage("Call::SendCTICallCreatedEvent - Invalid call ID -1!");
        return;
    }
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    if (ReportedPeripheral(call, &peripheralID, &clientType))
        SendBody(kCTICallCreatedEvent, BuildCTICallCreatedBody(call, peripheralID, clientType, reason));
    else
        TraceDropped(
            "Call::SendCTICallCreatedEvent - !INFORM! - Dropping CTI message for callID:%d on PID:%d.", call);
    // Created events carry the whole call data, so changes noted before are cleared; the next
    // unforced update waits until a context flag is set again.
    call.ResetCallContextFlags();
    // Opens the call for what follows: unforced data updates and activation changes are held back
    // while this mark is 0.
    call.SetNotifyCTIServer(1);
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_CALL_CREATED_EVENT: CID=%d Src:%s Dest:%s RCK=(%d-%d)", call.GetCallID(),
                        call.GetSourceConnection().GetDeviceID(),
                        call.GetDestinationConnection().GetDeviceID(), call.GetRouterCallKey().dateOfCall,
                        call.GetRouterCallKey().callID);
}

namespace {

// The data update of the call to every present block, or to `only`.
void SendCallDataUpdateOf(Call& call, int32_t reason, int32_t force, CTICtrlBlock* only) {
    // The call is tested in a fixed order: CTI call, reported peripheral, something to tell, valid
    // id. Each test that fails ends the method with the context flags as they were, so a change
    // held back now can still go out with a later update.
    const char* source = call.GetSourceConnection().GetDeviceID();
    const char* destination = call.GetDestinationConnection().GetDeviceID();
    if (!call.IsCTICall()) {
        if (TraceCTIMsg())
            LNQTraceMessage("SendCTICallDataUpdateEvent: CID=%d (Src=%s Dest=%s) NOT a CTI Call",
                            call.GetCallID(), source, destination);
        return;
    }
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    if (!ReportedPeripheral(call, &peripheralID, &clientType)) {
        TraceDropped("SendCTICallDataUpdateEvent: Dropping CTI message CID=%d on PID=%d.", call);
        return;
    }
    // `force` overrides both conditions. Without it the call must have been announced by its
    // created event and have at least one context flag set.
    if ((call.GetNotifyCTIServer() == 0 && force == 0) || (call.GetCallContextFlags() == 0 && force == 0)) {
        if (TraceCTIMsg())
            LNQTraceMessage(
                "SendCTICallDataUpdateEvent: CID=%d (Src:%s Dest:%s) NotifyCTIServer:%d CallContextFlags:%d",
                call.GetCallID(), source, destination, call.GetNotifyCTIServer(), call.GetCallContextFlags());
        return;
    }
    if (call.GetCallID() == -1) {
        LNQTraceMessage("Call::SendCTICallDataUpdateEvent - Invalid call ID -1!");
        return;
    }
    const std::vector<uint8_t> event = BuildCTICallDataUpdateBody(call, peripheralID, clientType, reason);
    // Null means the usual way through the client output, which skips blocks that are not present.
    // A named block is sent to directly, and only its handle is checked.
    if (only == nullptr) {
        SendBody(kCTICallDataUpdateEvent, event);
    } else if (only->GetXRBHandle() != kCtiNoHandle) {
        // This way bypasses SendToCTIClients, so the CTI number is put in front here; the message
        // must keep the same layout as there.
        std::vector<uint8_t> message(4);
        platform::StoreU32(message.data(), static_cast<uint32_t>(only->GetCTINumber()));
        message.insert(message.end(), event.begin(), event.end());
        CtiSendSink()(only->GetXRBHandle(), kCTICallDataUpdateEvent, message.data(), message.size());
    }
    // Marks the changes as told: an unforced repeat stops at the check above until a context flag
    // is set again.
    call.ResetCallContextFlags();
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_CALL_DATA_UPDATE_EVENT: CID=%d Src=%s Dest=%s RCK=(%d-%d)", call.GetCallID(),
                        source, destination, call.GetRouterCallKey().dateOfCall,
                        call.GetRouterCallKey().callID);
}

}  // namespace

void CtiBlocksCallEvents::SendCallDataUpdate(Call& call, int32_t reason, int32_t force) {
    SendCallDataUpdateOf(call, reason, force, nullptr);
}

// Brings one block up to date without sending the event to the others; the same conditions and
// `force` apply as for an update to all.
void SendCTICallDataUpdateTo(CTICtrlBlock& block, Call& call, int32_t reason, int32_t force) {
    SendCallDataUpdateOf(call, reason, force, &block);
}

// The early returns leave the notify mark as it was; it is cleared only on the way to an actual
// send.
void CtiBlocksCallEvents::SendCallTerminated(Call& call, int32_t reason) {
    if (!call.IsCTICall()) return;
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    // A conference party of a call manager's call that waits for its IVR transfer ends without a word: the
    // call goes on.
    const Peripheral* peripheral = call.GetPeripheral();
    // Here the type of the call's own peripheral decides; the controller's type, read below,
    // matters only for the trace.
    const int32_t ownClientType = peripheral != nullptr ? peripheral->GetClientType() : 0;
    if ((ownClientType == 51 || ownClientType == 52 || ownClientType == 54) &&
        call.IsFlag(CallFlag::AwaitingIVRXfer) && !call.IsFlag(CallFlag::TerminationCall)) {
        const int32_t kq = Info().GetClientType();
        const GlobalObject* global = Info().PeekGlobalObject();
        // Same condition as in TraceDropped, written out because this text takes the call id
        // twice, the second time in hexadecimal.
        if ((kq == 51 || kq == 52) && global != nullptr && global->GetTraceSimplified() != 0)
            LNQTraceMessage(
                "Call::SendCTICallTerminatedEvent - !INFORM! - Ignoring this event for conference party "
                "CID:%d(0x%x) on PID:%d.",
                call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), call.GetPeripheralID());
        return;
    }
    if (!ReportedPeripheral(call, &peripheralID, &clientType)) {
        TraceDropped(
            "Call::SendCTICallTerminatedEvent - !INFORM! - Dropping CTI message for callID:%d on PID:%d.",
            call);
        return;
    }
    if (call.GetCallID() == -1) {
        LNQTraceMessage("Call::SendCTICallTerminatedEvent - Invalid call ID -1!");
        return;
    }
    call.ResetCallContextFlags();
    // Closes what the created event opened: from here on unforced data updates and activation
    // changes of this call send nothing.
    call.SetNotifyCTIServer(0);
    SendBody(kCTICallTerminatedEvent, BuildCTICallTerminatedBody(call, peripheralID, clientType, reason));
    if (TraceCTIMsg()) LNQTraceMessage("CTI_CALL_TERMINATED_EVENT: CID=%d", call.GetCallID());
}

// Shared by both directions. A call whose notify mark is 0 is passed over without a trace, and its
// ActiveCTICall flag stays as it was.
void CtiBlocksCallEvents::SendActivation(Call& call, int32_t reason, bool active) {
    const char* name = active ? "Call::SendCTICallReactivatedEvent" : "Call::SendCTICallDeactivatedEvent";
    if (call.GetNotifyCTIServer() == 0) return;
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    if (!ReportedPeripheral(call, &peripheralID, &clientType)) {
        TraceDropped(
            active ? "Call::SendCTICallReactivatedEvent - !INFORM! - Dropping CTI message for callID:%d on "
                     "PID:%d."
                   : "Call::SendCTICallDeactivatedEvent - !INFORM! - Dropping CTI message for callID:%d on "
                     "PID:%d.",
            call);
        return;
    }
    // Only the message depends on configured servers. Without them the id is not checked either,
    // and the flag at the end is still set.
    if (csta_handlers::CTIServersConfigured()) {
        if (call.GetCallID() == -1) {
            LNQTraceMessage("%s - Invalid call ID -1!", name);
            return;
        }
        // The body builder is not told the direction; the message type carries it.
        SendBody(active ? kCTICallReactivatedEvent : kCTICallDeactivatedEvent,
                 BuildCTICallDeactivatedBody(call, peripheralID, clientType, reason));
        if (TraceCTIMsg())
            LNQTraceMessage(active ? "CTI_CALL_REACTIVATED_EVENT: CID=%d DevID=%s"
                                   : "CTI_CALL_DEACTIVATED_EVENT: CID=%d DevID=%s",
                            call.GetCallID(), FirstConnection(call).GetDeviceID());
    }
    // Reached with or without a message, but not after an invalid id or a dropped call, which
    // return earlier. Later data updates report this flag.
    call.SetFlagValue(CallFlag::ActiveCTICall, active ? 1 : 0);
}

void CtiBlocksCallEvents::SendCallDeactivated(Call& call, int32_t reason) {
    SendActivation(call, reason, false);
}

void CtiBlocksCallEvents::SendCallReactivated(Call& call, int32_t reason) {
    SendActivation(call, reason, true);
}

void CtiBlocksCallEvents::SendCallReclassified(Call& call, int32_t reason, int32_t newCallID,
                                               const char* newSource, int32_t newSourceType,
                                               const char* newDestination, int32_t newDestinationType) {
    // ReportedPeripheral has to stand first in the condition below: it fills the peripheral id and
    // client type, which the body needs even when the reclassification flag overrides its answer.
    int32_t peripheralID = 0;
    uint16_t clientType = 0;
    // A call awaiting its reclassification is reported even when it is not CTI-aware.
    if (!ReportedPeripheral(call, &peripheralID, &clientType) &&
        !call.IsFlag(CallFlag::CallIDToBeReclassified)) {
        TraceDropped(
            "Call::SendCTIReclassfiedEvent - !INFORM! - Dropping CTI message for callID:%d on PID:%d.", call);
        return;
    }
    // Neither the notify mark nor IsCTICall is asked here, unlike in the other call events;
    // configured servers and two valid ids are enough.
    if (!csta_handlers::CTIServersConfigured()) return;
    if (newCallID == -1) {
        LNQTraceMessage("Call::SendCTIReclassifiedEvent - Invalid newCallID -1!");
        return;
    }
    if (call.GetCallID() == -1) {
        LNQTraceMessage("Call::SendCTIReclassifiedEvent - Invalid current call ID -1!");
        return;
    }
    SendBody(kCTICallReclassifiedEvent,
             BuildCTICallReclassifiedBody(call, peripheralID, clientType, reason, newCallID, newSource,
                                          newSourceType, newDestination, newDestinationType));
    // Null devices are replaced for the trace, as %s needs a string; the body builder accepts null
    // itself.
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_CALL_RECLASSIFIED_EVENT: OldCID=%d NewCID=%d NewSrc=%s NewDest=%s",
                        call.GetCallID(), newCallID, newSource != nullptr ? newSource : "",
                        newDestination != nullptr ? newDestination : "");
}

// Ends all calls of a peripheral with one message instead of one per call. No call object is
// touched, so notify marks and context flags stay as they are.
void CtiBlocksCallEvents::SendTerminateAllCalls(Peripheral* peripheral, int32_t kqClientType, int32_t /*dkm*/,
                                                int32_t trace) {
    const GlobalObject* global = Info().PeekGlobalObject();
    const bool simplified = global != nullptr && global->GetTraceSimplified() != 0;
    if (peripheral == nullptr) {
        if ((kqClientType == 51 || kqClientType == 52) && simplified)
            LNQTraceMessage("Call::SendCTITerminateAllCalls - !WARNING! - Invalid Peripheral Object");
        return;
    }
    // The rule of ReportedPeripheral without its CTI-aware exception, since there is no single
    // call to ask.
    if ((kqClientType == 51 || kqClientType == 54) && peripheral->GetClientType() == 13) {
        // Within this branch only type 51 can meet the test, so type 54 drops the message
        // silently.
        if ((kqClientType == 51 || kqClientType == 52) && simplified)
            LNQTraceMessage(
                "Call::SendCTITerminateAllCalls - !INFORM! - Dropping CTI message for callID:%d on PID:%d.",
                -1, peripheral->GetPeripheralID());
        return;
    }
    SendBody(kCTICallTerminatedEvent,
             BuildCTITerminateAllCallsBody(peripheral->GetPeripheralID(),
                                           static_cast<uint16_t>(peripheral->GetClientType())));
    if (trace != 0)
        LNQTraceMessage("CTI_CALL_TERMINATED_EVENT: All calls PID=%d", peripheral->GetPeripheralID());
}

// Passes the termination code's notices to the installed call events, looked up at each call; the
// hint becomes the event's reason.
void CtiTerminationNotices::SendCallTerminated(Call& call, int32_t hint) {
    GetCtiCallEvents().SendCallTerminated(call, hint);
}

void CtiTerminationNotices::SendCallDataUpdate(Call& call, int32_t reason) {
    // Never forced: the update goes out only if the call was announced and has context flags set.
    GetCtiCallEvents().SendCallDataUpdate(call, reason, 0);
}

// The objects are static because the setters are given their addresses, which must stay valid
// after the return. A repeated call registers the same objects again. The output is needed as well
// as the events, since SendBody looks it up for each message.
void InstallCtiCallEvents() {
    static CtiBlocksClientOutput output;
    static CtiBlocksCallEvents events;
    static CtiTerminationNotices notices;
    SetCtiClientOutput(&output);
    SetCtiCallEvents(&events);
    SetTerminationNotices(&notices);
}
