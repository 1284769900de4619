/*
 * Turns the private data of party, skill group and RTP indications into typed records and passes
 * the events on. The two read functions copy a fixed-size record into a zeroed local buffer,
 * decode it by byte offset and return false when the copy fails. The handlers call them first,
 * trace the result and then hand over to shared CSTA code: the party update with a form describing
 * its TDM traits, the RTP notices as the untouched event. The skill group reassignment passes its
 * raw area straight through.
 */
#include "flavour/tdm/indications/tdm_party_indications.h"

#include <algorithm>
#include <cstring>

#include "events/call_road/csta_handler_support.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/private/agent_private_events.h"
#include "events/private/csta_call_party_update.h"
#include "events/private/csta_private_events.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"

namespace tdm_indications {

namespace {

// Offsets into the area count the private type while offsets into the local buffers do not, so
// record offset 156 lies at area offset 160.
constexpr size_t kPartyRecordStart = 4;  // the record follows the private type

// Client types 1 and 12 take the ATT path; here the answer only sets droppedEndsFirst in the party
// update form.
bool IsATTPeripheral(int32_t clientType) {
    return clientType == 1 || clientType == 12;
}

// Caps the length the area states about itself, so that a larger stated value cannot carry the
// offset arithmetic past the area's maximum.
size_t PartyUsedLength(const uint8_t* area2) {
    return std::min<size_t>(PrivateDataLength(area2), kPrivateArea2DataMax);
}

// The text of at most `size` bytes at record offset `offset`, cut at its first NUL and at the used length.
std::string PartyRecordText(const uint8_t* bytes, size_t available, size_t offset, size_t size) {
    // Both values are unsigned, so available - offset below would wrap to a huge limit without
    // this test. A call reference id with no bytes present (offset 156, available 156) ends here
    // as an empty text.
    if (offset >= available) return std::string();
    const char* text = reinterpret_cast<const char*>(bytes + offset);
    // A field that fills its whole width without a NUL is taken at full width, since strnlen stops
    // at the limit.
    return std::string(text, strnlen(text, std::min(size, available - offset)));
}

// The cast keeps the bit pattern, so a word of 0xFFFFFFFF reads as -1, the value used for "none".
int32_t PartyInt(const uint8_t* at) {
    return static_cast<int32_t>(platform::LoadU32(at));
}

}  // namespace

bool ReadTdmCallPartyUpdateRecord(const uint8_t* area2, TdmCallPartyUpdateRecord* record) {
    // Holds the fixed part and the longest call reference id, 156 + 64 = 220 bytes. Only the fixed
    // part must be present.
    uint8_t bytes[kTdmCallPartyUpdateRecordSize + kTdmCallReferenceIDSize] = {};
    if (area2 == nullptr ||
        ReadPrivateData(area2, kPartyRecordStart, bytes, kTdmCallPartyUpdateRecordSize) == 0)
        return false;
    // The connection takes 72 bytes (4 + 64 + 4), which is why the source flag follows at 72;
    // likewise the extension text at 80 ends where the skill group starts, at 144.
    CallPartyUpdateRecord& r = record->party;
    r.connection = ReadConnectionRecord(bytes);
    r.sourceFlag = PartyInt(bytes + 72);
    r.state = PartyInt(bytes + 76);
    r.agentExtension = PartyRecordText(bytes, kTdmCallPartyUpdateRecordSize, 80, 64);
    r.skillGroup = PartyInt(bytes + 144);
    r.lineHandle = PartyInt(bytes + 148);
    r.lineType = PartyInt(bytes + 152);
    // The shared record has fields this form does not carry. They are set here so that a reused
    // record keeps no old values, with call id -1 standing for no connection.
    r.coc = CSTAConnectionRecord();
    r.coc.callID = -1;
    r.routerCallKeyDay = 0;
    r.routerCallKey = 0;
    r.connectedParty = CSTAConnectionRecord();
    r.connectedParty.callID = -1;
    // The call reference id: whatever of it lies within the used length.
    const size_t used = PartyUsedLength(area2);
    const size_t start = kPartyRecordStart + kTdmCallPartyUpdateRecordSize;
    // With used = 180 and start = 160 the tail is 20 bytes; with 160 or less it is 0, and with 300
    // it is cut to 64. The comparison comes first because the unsigned difference would otherwise
    // wrap.
    const size_t tail = used > start ? std::min(used - start, kTdmCallReferenceIDSize) : 0;
    if (tail > 0) std::memcpy(bytes + kTdmCallPartyUpdateRecordSize, PrivateDataAt(area2, start), tail);
    // The available size ends with the bytes that really arrived, so a shortened id is returned as
    // far as it goes.
    record->callReferenceID = PartyRecordText(bytes, kTdmCallPartyUpdateRecordSize + tail,
                                              kTdmCallPartyUpdateRecordSize, kTdmCallReferenceIDSize);
    return true;
}

// Any type other than the start notice is read in the stop layout, so callers must pass one of the
// two types.
bool ReadRTPRecord(const uint8_t* area2, int32_t privateType, RTPRecord* record) {
    const bool started = privateType == kPrivateTypeRTPStarted;
    const size_t size = started ? kRTPStartedRecordSize : kRTPStoppedRecordSize;
    uint8_t bytes[kRTPStartedRecordSize] = {};
    if (area2 == nullptr || ReadPrivateData(area2, kPartyRecordStart, bytes, size) == 0) return false;
    record->clientPort = PartyInt(bytes);
    record->clientAddress = PartyRecordText(bytes, size, 4, 64);
    record->direction = PartyInt(bytes + 68);
    // The stop notice lacks these five fields and leaves them as the caller had them; a fresh
    // RTPRecord holds zeros there. The connection then moves up from 92 to 72, giving the sizes 92
    // + 72 = 164 and 72 + 72 = 144.
    if (started) {
        record->rtpType = PartyInt(bytes + 72);
        record->bitRate = PartyInt(bytes + 76);
        record->echoCancellation = PartyInt(bytes + 80);
        record->packetSize = PartyInt(bytes + 84);
        record->payloadType = PartyInt(bytes + 88);
        record->connection = ReadConnectionRecord(bytes + 92);
    } else {
        record->connection = ReadConnectionRecord(bytes + 72);
    }
    return true;
}

void TdmCallPartyUpdateInd(const CstaEventContext& event, Peripheral& peripheral) {
    TdmCallPartyUpdateRecord record;
    // On failure nothing reaches the shared processing, so the peripheral's calls are not changed
    // by a short record.
    if (!ReadTdmCallPartyUpdateRecord(event.area2, &record)) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAPrivateEventMessages:: private type %d record shorter than %d bytes for "
                        "peripheral %d.",
                        kPrivateTypeCallPartyUpdate, static_cast<int>(kTdmCallPartyUpdateRecordSize),
                        peripheral.GetPeripheralID());
        return;
    }
    const CallPartyUpdateRecord& r = record.party;
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "CSTA_PRIVATE::PROCESS_CALL_PARTY_UPDATE_IND (PID=%d) - Connection=(CallID=%d Device=%s "
            "Type=%s)\n"
            "     SourceConn=%d State=%s AgentExt=%s\n     SkillGroup#=%d LineHdl=%d LineType=%s",
            peripheral.GetPeripheralID(), r.connection.callID, r.connection.deviceID,
            csta_handlers::TypeText(r.connection.deviceIDType), r.sourceFlag, ConnectionStateName(r.state),
            r.agentExtension.c_str(), r.skillGroup, r.lineHandle, LineTypeName(r.lineType));
    CallPartyUpdateForm form;
    form.common = false;
    form.callReferenceID = record.callReferenceID;
    form.droppedEndsFirst = IsATTPeripheral(peripheral.GetClientType());
    ProcessCallPartyUpdateInd(event, peripheral, r, form);
}

// The area is neither decoded nor checked at this level; the shared handler receives it as it
// came.
void TdmReassignAgentSkillGroupInd(const CstaEventContext& event, Peripheral& peripheral) {
    CSTAReassignAgentSkillGroupInd(peripheral, event.area2, true);
}

// The decoded record serves the trace alone. The relay at the end works from the event itself and
// runs after either branch, so a notice that could not be decoded is traced and still relayed.
void TdmRTPInd(const CstaEventContext& event, Peripheral& peripheral, int32_t privateType) {
    RTPRecord r;
    if (!ReadRTPRecord(event.area2, privateType, &r)) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAPrivateEventMessages:: private type %d record shorter than %d bytes for "
                        "peripheral %d.",
                        privateType,
                        static_cast<int>(privateType == kPrivateTypeRTPStarted ? kRTPStartedRecordSize
                                                                               : kRTPStoppedRecordSize),
                        peripheral.GetPeripheralID());
    } else if (call_env::DisplayCSTACallEventMsg()) {
        if (privateType == kPrivateTypeRTPStarted)
            LNQTraceMessage(
                "CSTA_PRIVATE::PROCESS_RTP_STARTED_IND (PID=%d) - ClientPort=%d ClientAddress=%s\n"
                "     Direction=%d RTPType=%d BitRate=%d\n     EchoCancellation=%d PacketSize=%d "
                "PayloadType=%d\t  DeviceIDType=%d DeviceID=%s CallID=%d",
                peripheral.GetPeripheralID(), r.clientPort, r.clientAddress.c_str(), r.direction, r.rtpType,
                r.bitRate, r.echoCancellation, r.packetSize, r.payloadType, r.connection.deviceIDType,
                r.connection.deviceID, r.connection.callID);
        else
            LNQTraceMessage(
                "CSTA_PRIVATE::PROCESS_RTP_STOPPED_IND (PID=%d) - ClientPort=%d ClientAddress=%s\t  "
                "Direction=%d DeviceIDType=%d DeviceID=%s CallID=%d",
                peripheral.GetPeripheralID(), r.clientPort, r.clientAddress.c_str(), r.direction,
                r.connection.deviceIDType, r.connection.deviceID, r.connection.callID);
    }
    // The CTI clients hear the notice whole, as from every flavour.
    CSTARelayPrivateEvent(event, nullptr, 0, nullptr, nullptr);
}

}  // namespace tdm_indications
