/*
 * Applies the agent-side effects of call events: skill group counts, silent-monitor status, state
 * traces and supervisor assistance. Most steps start from a device or extension, find the agent by
 * it, and then work on the agent's line, instrument or skill group membership. An agent, line or
 * membership that isn't found ends that piece of work quietly, and the functions returning bool
 * then report false. Counting goes through one helper that leads from a line handle to the
 * membership of that line's skill group. Device ids are read in place where possible, with a full
 * split kept for ids that are parted or too long.
 */
#include "events/agent_line/csta_agent_steps.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/field_text.h"

namespace {

// The room of an extension: at most 15 characters and the NUL.
constexpr size_t kExtensionRoom = 16;

// The length of a device id's instrument part when it fits an extension: the place of the first NUL or
// '.' among the id field's first 16 bytes, 16 when there is none.
size_t InstrumentLength(const char* deviceID) {
    // The scan looks at up to 16 bytes, so the id field has to be at least that long for it to
    // stay inside the field.
    static_assert(sizeof CSTAExtendedDevice::deviceID >= kExtensionRoom);
    return platform::FieldTextEnd(deviceID, kExtensionRoom, '.');
}

// The length of a device id that is a plain instrument fitting an extension (no "." part, at most 15
// characters); kExtensionRoom when it is none.
inline size_t PlainInstrumentLength(const char* deviceID) {
    // "4711" gives 4. "4711.2" also stops at 4, but on the '.', so it gives 16, as does an id with
    // no NUL in its first 16 bytes. The length is tested first so that the byte at index 16 isn't
    // read.
    const size_t length = InstrumentLength(deviceID);
    return length < kExtensionRoom && deviceID[length] == '\0' ? length : kExtensionRoom;
}

// The extension of a parted or long device id (the full split) into the 16 bytes of `text` when it fits.
void CopySplitExtension(const CSTAExtendedDevice& device, char* text) {
    // A split of 15 characters copies 16 bytes with its NUL and just fits. A longer one leaves
    // `text` as it was, so callers must have made it an empty string beforehand.
    const std::string split = CSTAExtensionFromDevice(device);
    if (split.size() < kExtensionRoom) std::memcpy(text, split.c_str(), split.size() + 1);
}

// The same of an extended device record, read out of line (the plain instruments need no copy of it).
[[gnu::noinline]] void SplitExtensionOfRecord(const uint8_t* record, char* text) {
    CopySplitExtension(ReadExtendedDevice(record), text);
}

}  // namespace

StationExtension::StationExtension(const CSTAExtendedDevice& device) {
    // Emptied first because two paths write nothing more: a device that isn't a station, and a
    // split too long to fit. Both end as an empty extension.
    m_Text[0] = '\0';
    if (!IsStationDevice(device)) return;
    if (!TakePlainInstrument(device.deviceID)) TakeSplitInstrument(device);
}

// Gives the same extension as the constructor above, but from the wire record.
StationExtension::StationExtension(const uint8_t* record) {
    m_Text[0] = '\0';
    if (!IsStationRecord(record)) return;
    // The id field lies whole in the record, so its first bytes are scanned in place (here, without a
    // call: every call event takes a station's extension); the device is read only for the split.
    const char* deviceID = reinterpret_cast<const char*>(record);
    const size_t length = PlainInstrumentLength(deviceID);
    if (length < kExtensionRoom) {
        // Copies a fixed 16 bytes whatever the length, so bytes after the NUL may hold leftovers
        // of the field. Read m_Text as a NUL-terminated string and don't compare the whole array.
        std::memcpy(m_Text, deviceID, kExtensionRoom);
        m_Text[length] = '\0';
        return;
    }
    SplitExtensionOfRecord(record, m_Text);
}

bool StationExtension::TakePlainInstrument(const char* deviceID) {
    // The copy below writes kExtensionRoom bytes, so the member must have exactly that size.
    static_assert(sizeof m_Text == kExtensionRoom);
    const size_t length = PlainInstrumentLength(deviceID);
    // False leaves m_Text untouched, and the caller then goes on to the split.
    if (length == kExtensionRoom) return false;
    std::memcpy(m_Text, deviceID, kExtensionRoom);
    m_Text[length] = '\0';
    return true;
}

void StationExtension::TakeSplitInstrument(const CSTAExtendedDevice& device) {
    CopySplitExtension(device, m_Text);
}

Agent* CSTAAgentOfExtension(Peripheral& peripheral, const char* extension) {
    // An empty extension is what a device that isn't a station yields, so callers can pass one on
    // unchecked and get no agent.
    if (extension == nullptr || extension[0] == '\0') return nullptr;
    return PeripheralAgents::Of(peripheral).FindAgentByExtension(extension);
}

// Sets the status on the agent's line with this handle and type. True means that a line was found
// and set; other line types return before any lookup.
bool CSTAMarkSilentMonitorLine(Peripheral& peripheral, const char* extension, int32_t line, int32_t lineType,
                               int32_t status) {
    if (lineType != 9) return false;
    Agent* agent = CSTAAgentOfExtension(peripheral, extension);
    if (agent == nullptr || agent->GetInstrument() == nullptr) return false;
    AgentLine* agentLine = agent->GetInstrument()->GetLine(line, lineType);
    if (agentLine == nullptr) return false;
    agentLine->SetSilentMonitorStatus(status);
    return true;
}

// Adds `delta` to one element of the agent's membership in the skill group the line is working
// for. The line gives a peripheral number, and the number gives the membership. A line without a
// number (-1), or a number the agent has no membership for, counts nothing.
bool CSTAAddToLineSkillGroup(Agent& agent, int32_t line, int32_t element, int32_t delta) {
    const int32_t number = agent.GetLineSkillGroupPeripheralNumber(line);
    if (number == -1) return false;
    AgentSkillGroup* membership = agent.FindSkillGroupByPeripheralNumber(number);
    if (membership == nullptr) return false;
    membership->AddToElement(element, delta);
    return true;
}

namespace {

constexpr int32_t kSupervisorInterceptCallType = 24;
constexpr int32_t kConferenceCallType = 15;
constexpr int32_t kInterceptCallsElement = 68;

// Counts one intercept for the agent at the call's destination, under the skill group of the
// destination connection's line. If the extension has no agent, nothing is counted.
void CountIntercept(Peripheral& peripheral, const Call& party) {
    Agent* agent = CSTAAgentOfExtension(peripheral, party.GetDestinationAgentExtension());
    if (agent != nullptr)
        CSTAAddToLineSkillGroup(*agent, party.GetDestinationConnection().GetLineHandle(),
                                kInterceptCallsElement, 1);
}

}  // namespace

// Counts the intercepted party first, then looks for the conference parties that came from the
// same device. For example, in a list of three with one type 15 call whose source device is the
// intercepted one, that call becomes type 24 and its destination agent is counted as well.
void CSTAProcessSupervisorIntercept(Peripheral& peripheral, Call& controller, int32_t type,
                                    const CSTAConnectionRecord& intercepted) {
    if (type != kSupervisorInterceptCallType || !controller.IsConferenceControllerCall()) return;
    ConferenceParty* party = controller.FindConferenceParty(intercepted);
    if (party == nullptr) return;
    // A party without a call skips this count but doesn't stop the search below.
    if (party->GetCall() != nullptr) CountIntercept(peripheral, *party->GetCall());
    // Retyping is limited to lists of exactly three; with any other count the work ends after the
    // first intercept.
    if (controller.GetConferenceListCount() != 3) return;
    for (ConferenceParty* at = controller.FirstConferenceParty(); at != nullptr;
         at = controller.NextConferenceParty(at)) {
        Call* call = at->GetCall();
        if (call == nullptr || call->GetPeripheralCallType() != kConferenceCallType) continue;
        // CompareDevice gives 0 for a match, so calls from other devices are passed over.
        if (call->GetSourceConnection().CompareDevice(&intercepted) != 0) continue;
        // Once retyped, the call no longer passes the type 15 test, so a repeated pass over the
        // list doesn't count it again here.
        call->SetPeripheralCallType(kSupervisorInterceptCallType);
        CountIntercept(peripheral, *call);
    }
}

// Looks the agent up by extension and hands on to the function below; false means there was no
// such agent.
bool CSTASendAgentStateTraceByExtension(Peripheral& peripheral, const char* extension, int32_t skillGroup,
                                        int32_t eventCode, int32_t reason, int32_t state, const Call* call) {
    Agent* agent = CSTAAgentOfExtension(peripheral, extension);
    return agent != nullptr &&
           CSTASendAgentStateTrace(peripheral, agent, skillGroup, eventCode, reason, state, call);
}

bool CSTASendAgentStateTrace(Peripheral& peripheral, Agent* agent, int32_t skillGroup, int32_t eventCode,
                             int32_t reason, int32_t state, const Call* call) {
    if (agent == nullptr) return false;
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = skillGroup;
    trace.eventCode = eventCode;
    trace.reason = reason;
    trace.state = state;
    // Without a call, the call id and router key fields keep the values a new trace record starts
    // with.
    if (call != nullptr) {
        trace.callID = call->GetCallID();
        trace.lineRouterCallKey = call->GetKWVCallKey();
        trace.routerCallKeyDay = call->GetRouterCallKey().dateOfCall;
        trace.routerCallKey = call->GetRouterCallKey().callID;
        trace.routerCallKeySequence = call->GetRouterCallKeySequenceNumber();
    }
    GetAgentStateTraceRecords().SendAgentStateTrace(peripheral, *agent, trace);
    // True means the trace was handed over; the sender's outcome isn't looked at.
    return true;
}

bool CSTAIsOnReservationCall(Peripheral& peripheral, const char* extension, int32_t skillGroup) {
    return CSTAIsAgentOnReservationCall(CSTAAgentOfExtension(peripheral, extension), skillGroup);
}

bool CSTAIsAgentOnReservationCall(const Agent* agent, int32_t skillGroup) {
    if (agent == nullptr) return false;
    // The membership is looked up within the agent's voice MRD entry, so the same skill group
    // number under another entry doesn't answer for it.
    const AgentSkillGroup* membership =
        agent->FindSkillGroupByPeripheralNumberInMRD(skillGroup, agent->FindMRDListEntry(kVoiceMRD));
    return membership != nullptr && membership->GetTalkingMode() == talking_mode::kReserve;
}

namespace {

int32_t RequestElement(int32_t cause) {
    // Any cause other than an emergency falls to supervisor assist, so callers check for the two
    // request causes first.
    return cause == kCauseEmergencyCall ? kElementEmergencyAssistCalls : kElementSupervisorAssistCalls;
}

}  // namespace

// Handles a request reaching the supervisor; the agent concerned is the one at the call's source,
// who asked for help.
void CSTASupervisorRequestDelivered(Peripheral& peripheral, Call& call, int32_t cause) {
    if (cause != kCauseSupervisorAssist && cause != kCauseEmergencyCall) return;
    Agent* agent = CSTAAgentOfExtension(peripheral, call.GetSourceAgentExtension());
    if (agent == nullptr) return;
    // Set before the agent is queued and sent, so that whatever those calls read of the agent
    // already has the flag.
    agent->SetSupervisorAssistFlag(true);
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    agents.QueueAgentForZelvoUpdate(*agent);
    agents.SendAgentRealTimeAndState(*agent, kVoiceMRD);
    CSTAAddToLineSkillGroup(*agent, call.GetSourceConnection().GetLineHandle(), RequestElement(cause), 1);
}

// Counts an answered supervisor call. An assist or emergency cause counts once, for the answering
// agent. A barge-in counts a monitor call for both ends, and adds the pending request for the
// answering agent: with an emergency pending, that agent gets one monitor call and one emergency
// assist.
void CSTASupervisorCallEstablished(Peripheral& peripheral, Call& call, int32_t cause,
                                   const char* answeringExtension, int32_t line) {
    if (cause == kCauseSupervisorAssist || cause == kCauseEmergencyCall) {
        if (Agent* agent = CSTAAgentOfExtension(peripheral, answeringExtension))
            CSTAAddToLineSkillGroup(*agent, line, RequestElement(cause), 1);
        // Leaves the pending marks alone; they are used and cleared in the barge-in branch.
        return;
    }
    if (cause != kCauseSupervisorBargeIn) return;
    if (Agent* source = CSTAAgentOfExtension(peripheral, call.GetSourceAgentExtension()))
        CSTAAddToLineSkillGroup(*source, call.GetSourceConnection().GetLineHandle(),
                                kElementSupervisorMonitorCalls, 1);
    Agent* answering = CSTAAgentOfExtension(peripheral, answeringExtension);
    if (answering != nullptr) {
        CSTAAddToLineSkillGroup(*answering, line, kElementSupervisorMonitorCalls, 1);
        // An emergency goes before an assist, so if both are pending just the emergency is
        // counted.
        if (call.IsSupervisoryEmergencyPending())
            CSTAAddToLineSkillGroup(*answering, line, kElementEmergencyAssistCalls, 1);
        else if (call.IsSupervisoryAssistPending())
            CSTAAddToLineSkillGroup(*answering, line, kElementSupervisorAssistCalls, 1);
    }
    // Both marks are cleared even when no answering agent was found, so a later barge-in on this
    // call doesn't count the same request.
    call.ClearSupervisoryEmergencyPending();
    call.ClearSupervisoryAssistPending();
}

namespace {

// The instrument of the releasing device's agent (its id's part before the first '.', none from 16
// characters), or none.
// `deviceID` is a station's id field (its first 16 bytes are looked at).
AgentInstrument* StationInstrument(Peripheral& peripheral, const char* deviceID) {
    const size_t length = InstrumentLength(deviceID);
    // Length 0 covers an empty id and one starting with '.'; 16 means the part is too long for an
    // extension.
    if (length == 0 || length == kExtensionRoom) return nullptr;
    char extension[kExtensionRoom];
    std::memcpy(extension, deviceID, kExtensionRoom);
    // The byte here may be the '.', and the NUL cuts the rest off: "4711.2" becomes "4711".
    extension[length] = '\0';
    Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByExtension(extension);
    return agent != nullptr ? agent->GetInstrument() : nullptr;
}

AgentInstrument* ReleasingInstrument(Peripheral& peripheral, const CSTAExtendedDevice& releasing) {
    // Only a station's device (provided, of type 0 or 78) names an agent's instrument.
    if (!IsStationDevice(releasing)) return nullptr;
    return StationInstrument(peripheral, releasing.deviceID);
}

// The same of the device's wire record, whose id field lies whole in it: its first bytes are read in place.
AgentInstrument* ReleasingInstrument(Peripheral& peripheral, const uint8_t* releasing) {
    if (!IsStationRecord(releasing)) return nullptr;
    return StationInstrument(peripheral, reinterpret_cast<const char*>(releasing));
}

std::string DeviceIDText(const CSTAConnectionRecord& record) {
    // The id may fill its field with no NUL, so the length is bounded by the field size.
    return std::string(record.deviceID, strnlen(record.deviceID, sizeof record.deviceID));
}

// The line of the instrument holding the dropped connection, when it is a silent-monitor line.
AgentLine* SilentMonitorLine(AgentInstrument& instrument, const CSTAConnectionRecord& dropped) {
    // The call id, device text and device id type all go into the lookup, and a line found with
    // another type than 9 is refused.
    AgentLine* line = instrument.FindLineByConnection(
        AgentConnectionID(dropped.callID, DeviceIDText(dropped), dropped.deviceIDType));
    return line != nullptr && line->GetLineType() == 9 ? line : nullptr;
}

// Two connections are in play here: the line was found by the dropped one, while the shadow
// connection released on the instrument is that of the destination.
void ReleaseLine(AgentInstrument& instrument, AgentLine& line, const CSTAConnectionRecord& destination) {
    line.SetSilentMonitorStatus(0);
    instrument.ReleaseShadowCTIConnection(
        AgentConnectionID(destination.callID, DeviceIDText(destination), destination.deviceIDType));
}

}  // namespace

// False means nothing was changed: no station, no agent with an instrument, or no silent-monitor
// line holding the dropped connection.
bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const CSTAExtendedDevice& releasing,
                                  const CSTAConnectionRecord& dropped,
                                  const CSTAConnectionRecord& destination) {
    AgentInstrument* instrument = ReleasingInstrument(peripheral, releasing);
    if (instrument == nullptr) return false;
    AgentLine* line = SilentMonitorLine(*instrument, dropped);
    if (line == nullptr) return false;
    ReleaseLine(*instrument, *line, destination);
    return true;
}

namespace {

bool ReleaseSilentMonitorLine(AgentInstrument* instrument, const CSTAConnectionRecord& dropped,
                              const ConnectionIDObj& destination) {
    if (instrument == nullptr) return false;
    AgentLine* line = SilentMonitorLine(*instrument, dropped);
    if (line == nullptr) return false;
    // The destination is turned into a record only once a line is found, so releases that don't
    // concern a silent monitor skip the conversion.
    CSTAConnectionRecord record;
    destination.GetConnectionID(&record);
    ReleaseLine(*instrument, *line, record);
    return true;
}

}  // namespace

bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const CSTAExtendedDevice& releasing,
                                  const CSTAConnectionRecord& dropped, const ConnectionIDObj& destination) {
    return ReleaseSilentMonitorLine(ReleasingInstrument(peripheral, releasing), dropped, destination);
}

// Takes the releasing device as its wire record and so needs no device copy; the rest runs as in
// the overload above.
bool CSTAReleaseSilentMonitorLine(Peripheral& peripheral, const uint8_t* releasing,
                                  const CSTAConnectionRecord& dropped, const ConnectionIDObj& destination) {
    return ReleaseSilentMonitorLine(ReleasingInstrument(peripheral, releasing), dropped, destination);
}
