/*
 * Handles an event that joins two calls into a conference. The constructor decodes the event image
 * and its private data into members, and run() then finds the primary and secondary calls, creates
 * the secondary if need be, and works through numbered steps on both. The parties hang on a
 * separate controller call, which BuildConference creates or reuses. The order of the steps
 * matters: agent references are dropped and device ids aligned while the calls still carry their
 * old ids, and barge-in counting reads the secondary's call type before it is overwritten. The CTI
 * clients are told last, from the finished state.
 */
#include "events/call_road/csta_conferenced.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace {

constexpr int32_t kConsultConference = 14;  // DBCD_CONSULT_CONFERENCE
constexpr int32_t kConference = 15;         // DBCD_CONFERENCE
constexpr int32_t kSupervisorAssist = 19;   // DBCD_SUPERVISOR_ASSIST
constexpr int32_t kEmergencyCall = 20;      // DBCD_EMERGENCY_CALL

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// A null peripheral reads as client type 0, so it never counts as one of the three call-manager
// types.
bool IPClient(const Peripheral* peripheral) {
    const int32_t client = peripheral != nullptr ? peripheral->GetClientType() : 0;
    return client == 51 || client == 52 || client == 54;
}

// The conferenced event's private data; an event without an area reads as the defaults.
CSTAConferencedEvent_PD PrivateDataOf(const uint8_t* area2) {
    // Without this test the parsing constructor would be handed a null area; the default-built
    // object lets the later GetInt calls run the same way in both cases.
    if (area2 == nullptr) return CSTAConferencedEvent_PD();
    return CSTAConferencedEvent_PD(area2);
}

// Returns an empty string both for an empty extension and for one at which no agent is found.
// CountBargeIn relies on that: an empty agent id means there is nobody to count for.
std::string AgentOf(Peripheral& peripheral, const std::string& extension) {
    if (extension.empty()) return std::string();
    CallAgentRef agent;
    if (!GetCallAgents().FindAgentByExtension(peripheral, extension.c_str(), &agent)) return std::string();
    return agent.agentID;
}

CSTAConnectionRecord Record(int32_t callID, const char* device, int32_t type) {
    CSTAConnectionRecord record;
    record.callID = callID;
    // snprintf cuts a device id that is longer than the field and still ends it with a zero byte.
    // A null device becomes an empty id.
    std::snprintf(record.deviceID, sizeof record.deviceID, "%s", device != nullptr ? device : "");
    record.deviceIDType = type;
    return record;
}

// Takes the connection id but keeps the connection's agent data.
void Retarget(ConnectionIDObj& connection, const CSTAConnectionRecord& record) {
    // The qualified name runs the base class version even where the connection's own class
    // overrides SetConnectionID, and that is what leaves the agent data untouched.
    connection.ConnectionIDObj::SetConnectionID(&record);
}

// Wraps a plain record for the call methods that take a ConnectionIDObj, such as SetConnected and
// SetAlerting.
struct ConnectionObject : ConnectionIDObj {
    explicit ConnectionObject(const CSTAConnectionRecord& record) { SetConnectionID(&record); }
};

}  // namespace

// Ties the request known by preCallInvokeID to the call identified by origRCCallID. run() passes
// the invoke id of the secondary call and the id of the primary, so the receiver can relate the
// consult leg to the original call.
void SendCallServiceInfoInd(int32_t peripheralID, int32_t preCallInvokeID, uint64_t origRCCallID,
                            const char* handler) {
    uint8_t header[16];
    BuildCallServiceInfoInd(peripheralID, preCallInvokeID, origRCCallID, header);
    QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(), 0,
                     kCallServiceInfoIndClass, kCallServiceInfoIndType, 1);
    // When no area can be reserved the indication is dropped without a result to the caller; the
    // conference goes on regardless.
    if (uint8_t* area = output.ReserveHeader(static_cast<int32_t>(sizeof header))) {
        std::memcpy(area, header, sizeof header);
        output.Flush();
    }
    // The global object may not exist, hence the null test before its trace setting is read.
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    if (object != nullptr && object->GetTraceDefault())
        LNQTraceMessage("%s Sending CallServiceInfoInd with Invoke ID : %d to Router", handler,
                        preCallInvokeID);
}

// Fills the 16 bytes at fixed offsets: peripheral id at 0, invoke id at 4, call id from 8 to 15.
// The call id is split into its low 16 bits, the next 16 and the high 32. For 0x0000000100020003
// that stores 3 at offset 8, 2 at offset 10 and 1 at offset 12.
void BuildCallServiceInfoInd(int32_t peripheralID, int32_t preCallInvokeID, uint64_t origRCCallID,
                             uint8_t header[16]) {
    // Bytes 2 and 3 are not written below, so this clearing is what gives them a defined value.
    std::memset(header, 0, 16);
    platform::StoreU16(header, static_cast<uint16_t>(peripheralID));
    platform::StoreU32(header + 4, static_cast<uint32_t>(preCallInvokeID));
    platform::StoreU16(header + 8, static_cast<uint16_t>(origRCCallID));
    platform::StoreU16(header + 10, static_cast<uint16_t>(origRCCallID >> 16));
    platform::StoreU32(header + 12, static_cast<uint32_t>(origRCCallID >> 32));
}

// Turns an extension into a port number, with -1 for no usable number. Base 0 lets the prefix
// choose the radix: "4001" gives 4001, "0x10" gives 16 and "010" gives 8. Parsing stops at the
// first character that does not fit, so "4001x" also gives 4001.
int32_t ConferencedInstrumentPortNumber(const char* extension) {
    if (extension == nullptr || extension[0] == '\0') return -1;
    // strtoll reports overflow through errno and does not reset it on success, so a value left by
    // an earlier call would otherwise be taken for a failure.
    errno = 0;
    const long long value = std::strtoll(extension, nullptr, 0);
    // Both ends of the 32-bit range are shut out as well: -2147483648 and 2147483647 give -1,
    // while 2147483646 is still accepted.
    if (errno != 0 || value < -2147483647LL || value > 2147483646LL) return -1;
    return static_cast<int32_t>(value);
}

// Copies what the handler needs out of the event before any call is touched. The parts are taken
// by position in the layout of event 55: primary old call, secondary old call, controlling device,
// added party.
CSTAConferenced::CSTAConferenced(const CstaEventContext& event)
    : m_Event(event), m_PrivateData(PrivateDataOf(event.area2)), m_Peripheral(event.peripheral) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(55);
    const CSTAImage& image = *event.image;
    m_PrimaryOld = ReadBodyConnection(image, PartOffset(layout, 0));
    m_SecondaryOld = ReadBodyConnection(image, PartOffset(layout, 1));
    m_Controller = ReadBodyDevice(image, PartOffset(layout, 2));
    m_AddedParty = ReadBodyDevice(image, PartOffset(layout, 3));
    m_LocalConnectionInfo = ReadBodyInt32(image, LocalConnectionInfoOffset(layout));
    m_Cause = ReadBodyInt32(image, CauseOffset(layout));
    // The dispatcher has checked that the list lies within area 2; a list it could not read counts empty.
    if (ReadBodyInt32(image, ListCountOffset(layout)) == 0 ||
        !ReadConnectionList(image, layout, event.area2, &m_Connections))
        m_Connections = ConnectionList();
    // The first listed connection names the call that results from the conference. With an empty
    // list the secondary's old connection stands in, so m_Resulting has a value from the start.
    m_Resulting = m_Connections.count > 0 ? m_Connections.Connection(0) : m_SecondaryOld;
    // Starts as the device id the event gave and may be replaced by TakeControllerDevice with the
    // spelling a call already uses; m_Controller keeps the event's own form.
    m_ControllerDevice = m_Controller.deviceID;
    m_SkillGroup = static_cast<int32_t>(m_PrivateData.GetInt(CSTAConferencedEvent_PD::kSG));
    m_Line = static_cast<int32_t>(m_PrivateData.GetInt(CSTAConferencedEvent_PD::kLine));
    m_LineType = static_cast<int32_t>(m_PrivateData.GetInt(CSTAConferencedEvent_PD::kLineType));
}

CSTAConnectionRecord CSTAConferenced::PartyConnection(int32_t index) const {
    return m_Connections.Connection(index);
}

// The extension a connected secondary is given, here the added party's whatever the two calls are.
// The pointer refers to a member string, so it holds as long as that string is not changed.
const char* CSTAConferenced::ConnectedExtension(Call* /*primary*/, Call& /*secondary*/) const {
    return m_AddedPartyExtension.c_str();
}

// Runs the whole event. A missing primary is reported but tolerated, a missing secondary is
// created, and the work ends early when both lookups give the same result or no secondary can be
// had.
void CSTAConferenced::run() {
    if (m_Peripheral == nullptr) return;
    Peripheral& peripheral = *m_Peripheral;
    const int32_t peripheralID = peripheral.GetPeripheralID();
    // 4.
    if (call_env::DisplayCSTACallEventMsg()) m_PrivateData.Print();
    // 5. and 6.
    Call* primary = CSTAFindCallByConnection(peripheral, 55, m_PrimaryOld, -1);
    if (primary == nullptr)
        LNQEventI2S1(kEventConferencedCallNotFound, 0, 0, peripheralID, m_PrimaryOld.callID, "Primary");
    Call* secondary = CSTAFindCallByConnection(peripheral, 55, m_SecondaryOld, -1);
    // The call may be known under another device than the one in the event, so a failed lookup by
    // connection is repeated with the call id alone.
    if (secondary == nullptr) secondary = CSTAFindCallByCallID(peripheral, 55, m_SecondaryOld.callID, -1);
    // 7.
    if (primary == secondary) {
        // Two failed lookups compare equal too, so an event that matches no call at all also ends
        // here. Past this point at least one of the calls exists, and the two are distinct.
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAConferencedEvent - PrimaryOldCall is the same as SecondaryOldCall PrimaryConnectionID  "
            "(CallID=%d DeviceID=%s DevType=%s) from peripheral %d.",
            m_PrimaryOld.callID, m_PrimaryOld.deviceID, TypeText(m_PrimaryOld.deviceIDType), peripheralID);
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAConferencedEvent - SecondaryOldCall is the same as PrimaryOldCall "
                        "SecondaryConnectionID(CallID=%d DeviceID=%s DevType=%s) from peripheral %d.",
                        m_SecondaryOld.callID, m_SecondaryOld.deviceID, TypeText(m_SecondaryOld.deviceIDType),
                        peripheralID);
        return;
    }
    // 8.
    m_ControllerExtension = CSTAExtensionFromDevice(m_Controller);
    // The extensions come first because the agent lookups below are keyed by them. All of this is
    // done once and kept in members for the later steps.
    m_AddedPartyExtension = CSTAExtensionFromDevice(m_AddedParty);
    m_ControllerAgent = AgentOf(peripheral, m_ControllerExtension);
    m_AddedPartyAgent = AgentOf(peripheral, m_AddedPartyExtension);
    m_ControllerAgentObject = CSTAAgentOfExtension(peripheral, m_ControllerExtension.c_str());
    // 9.
    m_Created = 0;
    if (secondary == nullptr) {
        if (m_SecondaryOld.callID == -1) {
            // No call can be created for call id -1. The secondary stays null and the test after
            // this block ends the handling.
            QVOTraceMessage(
                FAIL_CSTA,
                "CSTAConferencedEvent - Invalid secondary callID specified in Connection (CallID=%d "
                "DeviceID=%s DevType=%s) from peripheral %d.",
                m_SecondaryOld.callID, m_SecondaryOld.deviceID, TypeText(m_SecondaryOld.deviceIDType),
                peripheralID);
        } else {
            // With causes 46, 47 and 48 an unknown secondary is not reported as an event; the call
            // is created silently. For any other cause the report is written and the call is
            // created all the same.
            if (m_Cause != 46 && m_Cause != 47 && m_Cause != 48)
                LNQEventI2S1(kEventConferencedCallNotFound, 0, 0, peripheralID, m_SecondaryOld.callID,
                             "Secondary");
            secondary = CallPool::FindOrCreate(peripheral)->Allocate(m_SecondaryOld.callID);
            if (secondary == nullptr) {
                LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d",
                               __FILE__, __LINE__);
                return;
            }
            GetActiveCallTable().AddActiveCall(peripheral, *secondary);
            // The control block may be absent. The new secondary takes over the primary's target
            // only when the block exists and its setting is not zero.
            const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
            if (qtf != nullptr && qtf->GetConferenceEventsAssignNewTarget() != 0 && primary != nullptr)
                secondary->AssignTargetFromCall(primary, 1, 0);
            // The controller is taken as the originator of the newly made call. Without an
            // extension the source gets an empty device id of type 1 instead of type 0.
            const CSTAConnectionRecord source =
                m_ControllerExtension.empty()
                    ? Record(m_SecondaryOld.callID, "", 1)
                    : Record(m_SecondaryOld.callID, m_ControllerExtension.c_str(), 0);
            secondary->SetSourceConnection(&source, m_ControllerExtension.c_str(), -1, -1, LT_UNKNOWN, 0,
                                           CS_CONNECT, 0);
            // Remembered for the CTI step at the end: a call made here is announced with a
            // call-created event, a known one gets a data update.
            m_Created = 1;
        }
    }
    // 10.
    if (secondary == nullptr) return;
    CallsFound(primary, *secondary);
    // Taken again through PartyConnection after CallsFound, whereas the constructor read the list
    // directly. Every later use of the resulting call id depends on this value.
    if (m_Connections.count > 0) m_Resulting = PartyConnection(0);
    // 11.
    if (TVLForm() && primary != nullptr && secondary->GetPreCallInvokeId() != -1) {
        // Sent only if the secondary holds an invoke id, -1 meaning none, and before
        // BuildConference changes either call.
        SendCallServiceInfoInd(peripheralID, secondary->GetPreCallInvokeId(), primary->GetOrigRCCallID(),
                               "CSTAconferenced");
    }
    // 13.
    ReleaseControllerLines(primary, *secondary);
    // 14.
    if (TVLForm()) UpdateForMultilineDevices(primary, secondary, m_Resulting.callID);
    // 15.
    if (primary != nullptr) {
        // This comes after the controller's lines are released and the devices aligned. Both of
        // those steps work with the ids the calls had before, and BuildConference gives the
        // conference the resulting call id.
        m_Parties = BuildConference(*primary, *secondary);
    } else if (Call* controller = secondary->GetConferenceControllerCall()) {
        // With no primary, a secondary that is already in a conference just passes the new call id
        // to its controller, and the party count is read from there.
        controller->ReclassifyCallIDForConference(m_Resulting.callID);
        m_Parties = controller->GetNumConferenceParties();
    } else {
        // Neither a primary nor a controller: no party list is built. The secondary takes the
        // resulting id unless that is -1, and two parties are assumed, which makes it a conference
        // below.
        if (m_Resulting.callID != -1) secondary->ReclassifyCallIDForConference(m_Resulting.callID);
        m_Parties = 2;
    }
    ConferenceBuilt(primary, *secondary);
    // 16. and 17.
    SetAddedPartyState(primary, *secondary);
    CountBargeIn(*secondary);
    // 18.
    if (m_LocalConnectionInfo != CS_CONNECT) {
        // Reached while the local connection is not connected, so the supervisor's part is noted
        // as pending: cause 44 for an emergency, cause 43 for an assist.
        if (m_Cause == 44) secondary->SetSupervisoryEmergencyPending();
        if (m_Cause == 43) secondary->SetSupervisoryAssistPending();
    }
    // 19.
    secondary->SetPeripheralCallType(m_Parties > 1 ? kConference : kConsultConference);
    LNQTraceMessage("CSTAConferencedEvent - handled (PID=%d CallID=%d Parties=%d Created=%d)", peripheralID,
                    m_Resulting.callID, m_Parties, m_Created);
    // 20.
    if (!CTIServersConfigured()) return;
    // A new secondary is announced before the conference message that refers to it, so clients
    // learn of the call first.
    if (m_Created == 1) GetCtiCallEvents().SendCallCreated(*secondary, 0);
    // A skill group of -1 means none, and it is passed on as target id -1 without a lookup.
    const int32_t skillGroup = m_SkillGroup;
    const int32_t skillTargetID =
        skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
    // The receiver reads these by position: line, line type, skill group, skill target id, party
    // count.
    const int32_t arguments[5] = {m_Line, m_LineType, skillGroup, skillTargetID, m_Parties};
    SendCTICSTAMessage(&m_Resulting, 5, arguments, *m_Event.image, secondary, nullptr, "");
    if (primary != nullptr) GetCtiCallEvents().SendCallDataUpdate(*primary, 0, 0);
    if (m_Created == 0) GetCtiCallEvents().SendCallDataUpdate(*secondary, 0, 0);
}

// Gathers both calls under one controller call and returns its number of parties, or 0 if the
// controller could not be allocated. An existing controller of the primary is reused, a separate
// one of the secondary is merged in, and the event's connections are then added.
int32_t CSTAConferenced::BuildConference(Call& primary, Call& secondary) {
    Peripheral& peripheral = *m_Peripheral;
    // Kept because the reclassification below can give the primary another call id; the comparison
    // near the end tells whether it did.
    const int32_t primaryID = primary.GetCallID();
    // 1. and 2.
    primary.SetConferenceInitiator();
    Call* controller = primary.GetConferenceControllerCall();
    if (controller == nullptr) {
        const int32_t controllerID = m_Connections.count > 0 ? PartyConnection(0).callID : m_Resulting.callID;
        controller = CallPool::FindOrCreate(peripheral)->Allocate(controllerID);
        if (controller == nullptr) {
            LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d",
                           __FILE__, __LINE__);
            return 0;
        }
        controller->SetConferenceControllerCall();
        // A fresh controller starts with both ends of the primary as parties. The secondary's side
        // joins through the connection list further down.
        CSTAConnectionRecord record;
        primary.GetSourceConnection().GetConnectionID(&record);
        controller->AddConferenceParty(record, &primary, 0);
        primary.GetDestinationConnection().GetConnectionID(&record);
        controller->AddConferenceParty(record, &primary, 0);
        GetActiveCallTable().AddActiveCall(peripheral, *controller);
        // The controller groups the parties and is not a call of its own to the outside, so the
        // two flags that CSTAAddActiveCall sets on an ordinary new call are taken off here.
        controller->ClearTerminationCall();
        controller->ClearCTICall();
    }
    // 3.
    Call* other = secondary.GetConferenceControllerCall();
    // If both calls already share one controller there is nothing to merge, and clearing it would
    // destroy the conference in use.
    if (other != nullptr && other != controller) {
        controller->MoveConferenceList(other, nullptr);
        other->Cleared(0);
    }
    // 4.
    for (int32_t i = 0; i < m_Connections.count; ++i) {
        const CSTAConnectionRecord entry = PartyConnection(i);
        // A connection that is already a party is left alone. This keeps repeated events, and the
        // primary's ends added above, from appearing twice.
        if (controller->FindConferenceParty(entry) != nullptr) continue;
        ConferenceParty* party = controller->AddConferenceParty(entry, &secondary, 0);
        // Agent details are filled in for the first list entry alone, and only if it was added
        // just now; later entries remain as AddConferenceParty made them.
        if (i != 0 || party == nullptr) continue;
        const CallConnection& source = secondary.GetSourceConnection();
        const CallConnection& destination = secondary.GetDestinationConnection();
        const char* sourceExtension = secondary.GetSourceAgentExtension();
        const char* destinationExtension = secondary.GetDestinationAgentExtension();
        const CallConnection* near = nullptr;
        const CallConnection* far = nullptr;
        // Finds which end of the secondary is the controller's. If 4001 consulted 4002 and 4001
        // controls the conference, near is the source and far the destination, so the party gets
        // the agent at 4001 as source agent and the one at 4002 as destination agent.
        if (sourceExtension != nullptr && m_ControllerExtension == sourceExtension) {
            near = &source;
            far = &destination;
        } else if (destinationExtension != nullptr && m_ControllerExtension == destinationExtension) {
            near = &destination;
            far = &source;
        }
        // When neither end has the controller's extension, the party's agent fields are not
        // touched.
        if (near != nullptr) {
            party->SetSrcAgentSkillGrpNumber(near->GetSkillGroupPeripheralNumber());
            party->SetSrcAgentID(near->GetAgentID());
            CSTAConnectionRecord record;
            near->GetConnectionID(&record);
            party->SetSrcConnectionID(record);
            party->SetDstAgentID(far->GetAgentID());
            party->SetDstAgentSkillGrpNumber(far->GetSkillGroupPeripheralNumber());
        }
        if (call_env::TraceMaskBit(0x40)) {
            LNQTraceMessage(
                "CSTAConferencedEvent - Updated conference party (callID=%d Device=%s DevType=%s) with\n     "
                "          "
                "SourceAgentID:%s SourceAgentSkillGroupID:0x%x",
                party->GetCallID(), party->GetDeviceID(), TypeText(party->GetDeviceIDType()),
                party->GetSrcAgentID() != nullptr ? party->GetSrcAgentID() : "",
                static_cast<uint32_t>(party->GetSrcAgentSkillGrpNumber()));
            CSTAConnectionRecord partySource;
            party->GetSrcConnectionID(&partySource);
            LNQTraceMessage(
                "               SourceConferenceParty:(callID=%d Device=%s DevType=%s)\n               "
                "DestinationAgentID:%s DestinationAgentSkillGroupID:0x%x",
                partySource.callID, partySource.deviceID, TypeText(partySource.deviceIDType),
                party->GetDstAgentID() != nullptr ? party->GetDstAgentID() : "",
                static_cast<uint32_t>(party->GetDstAgentSkillGrpNumber()));
        }
    }
    // 5.
    controller->ReclassifyCallIDForConference(m_Resulting.callID);
    // A copy of the primary's old connection with the resulting call id, so that the state change
    // below names the primary's device under the conference's id.
    CSTAConnectionRecord primaryOld = m_PrimaryOld;
    primaryOld.callID = m_Resulting.callID;
    // 6.
    ReplaceGhost(*controller, secondary);
    // Counted after ReplaceGhost, which may take a party out of the conference.
    const int32_t parties = controller->GetNumConferenceParties();
    // The primary call's state, call data and call-key links.
    const ConnectionObject primaryConnection(primaryOld);
    // A held primary is retrieved, and one in any other state but connected is connected. The
    // exception is a primary that was given a new call id while the event says alerting: it keeps
    // its state, and SetAddedPartyState looks for exactly that case.
    if (primary.GetState() == CS_HOLD) {
        primary.SetRetrievedState(&primaryConnection);
    } else if (primary.GetState() != CS_CONNECT &&
               !(primary.GetCallID() != primaryID && m_LocalConnectionInfo == CS_ALERTING)) {
        const CallConnection& destination = primary.GetDestinationConnection();
        primary.SetConnected(&primaryConnection, m_ControllerExtension.c_str(),
                             destination.GetSkillGroupPeripheralNumber(), destination.GetLineHandle(),
                             destination.GetLineType(), 0);
    }
    secondary.CopyCallData(&primary, 0, 0);
    secondary.ClearConsultContextUpdated();
    // Links the secondary to the primary as its parent, unless the primary is already its child;
    // two calls must not be both parent and child of each other. The next test guards the opposite
    // direction in the same way.
    if (secondary.GetLinkKWVCallKeyChild() != primary.GetKWVCallKey())
        secondary.SetLinkKWVCallKeyParent(primary.GetKWVCallKey());
    if (primary.GetLinkKWVCallKeyParent() != secondary.GetKWVCallKey())
        primary.SetLinkKWVCallKeyChild(parties > 1 ? -1 : secondary.GetKWVCallKey());
    return parties;
}

namespace {

AgentConnectionID AgentConnectionOf(const ConnectionIDObj& connection) {
    return AgentConnectionID(connection.GetCallID(), connection.GetDeviceID(), connection.GetDeviceIDType());
}

// The same device: the same device id type and equal device ids or equal instrument parts.
bool OnSameDevice(const ConnectionIDObj& a, const ConnectionIDObj& b) {
    // Two connections that both lack a device id do not count as being on the same device.
    if (!a.HasDeviceID() || !b.HasDeviceID() || a.GetDeviceIDType() != b.GetDeviceIDType()) return false;
    return std::strcmp(a.GetDeviceID(), b.GetDeviceID()) == 0 || a.IsSameDevice(b.GetDeviceID()) != 0;
}

bool HasAgentID(const char* agentID) {
    return agentID != nullptr && agentID[0] != '\0';
}

// Whether the connection is on the device of a party of the primary call: its source connection when it
// has a source agent, its destination connection when it has a destination agent.
bool OnPrimaryPartyDevice(const Call& primary, const ConnectionIDObj& connection) {
    return (HasAgentID(primary.GetSourceAgentID()) &&
            OnSameDevice(primary.GetSourceConnection(), connection)) ||
           (HasAgentID(primary.GetDestinationAgentID()) &&
            OnSameDevice(primary.GetDestinationConnection(), connection));
}

}  // namespace

// The controller took part in both calls, so the device the two have in common is the
// controller's. With a primary 3001 to 4001, where 4001 has an agent, and a secondary 4001 to
// 4002, the secondary's source matches and its reference is removed. Without a primary the source
// is assumed; if neither end matches, nothing is removed.
void CSTAConferenced::DropControllerCallReference(Agent& agent, Call* primary, Call& secondary) {
    const CallConnection& source = secondary.GetSourceConnection();
    const CallConnection& destination = secondary.GetDestinationConnection();
    if (primary == nullptr || OnPrimaryPartyDevice(*primary, source)) {
        agent.RemoveCallReference(AgentConnectionOf(source), false);
    } else if (OnPrimaryPartyDevice(*primary, destination)) {
        agent.RemoveCallReference(AgentConnectionOf(destination), false);
    }
}

// Frees the controlling agent from the secondary call and then traces the agent as talking. It
// must run before the device and call ids are rewritten, since the references are removed by call
// id, device id and device type. Does nothing when no agent is at the controller's extension.
void CSTAConferenced::ReleaseControllerLines(Call* primary, Call& secondary) {
    Agent* agent = m_ControllerAgentObject;
    if (agent == nullptr) return;
    const CallConnection& source = secondary.GetSourceConnection();
    if (AgentInstrument* instrument = agent->GetInstrument())
        instrument->ReleaseShadowCTIConnection(AgentConnectionOf(source));
    DropControllerCallReference(*agent, primary, secondary);
    // The controller's agent state trace: the conference (event 13) in the talking state (4), with the
    // primary call's keys.
    AgentStateTraceRecord trace;
    trace.skillGroupNumber = source.GetSkillGroupPeripheralNumber();
    trace.eventCode = 13;
    trace.state = 4;
    // Without a primary the call fields keep the defaults of the trace record.
    if (primary != nullptr) {
        trace.callID = primary->GetCallID();
        trace.lineRouterCallKey = primary->GetKWVCallKey();
        trace.routerCallKeyDay = primary->GetRouterCallKey().dateOfCall;
        trace.routerCallKey = primary->GetRouterCallKey().callID;
        trace.routerCallKeySequence = primary->GetRouterCallKeySequenceNumber();
    }
    GetAgentStateTraceRecords().SendAgentStateTrace(*m_Peripheral, *agent, trace);
}

// Brings the call data of the parties' other calls together with the secondary's. On a call
// manager it then lets the secondary take the place of a ghost call, a party call that is still
// waiting for an IVR transfer.
void CSTAConferenced::ReplaceGhost(Call& controller, Call& secondary) {
    const bool ghostAppearance = controller.IsHasGhostAppearance();
    // The parties are collected first, so the loops do not step through a list from which
    // RemoveConferencedCall takes an entry.
    std::vector<ConferenceParty*> parties;
    for (ConferenceParty* at = controller.FirstConferenceParty(); at != nullptr;
         at = controller.NextConferenceParty(at))
        parties.push_back(at);
    for (ConferenceParty* party : parties) {
        if (party->GetCall() != nullptr && party->GetCall() != &secondary)
            party->GetCall()->CopyCallData(&secondary, 1, 0);
    }
    if (!ghostAppearance || !IPClient(m_Peripheral)) return;
    for (ConferenceParty* party : parties) {
        Call* ghost = party->GetCall();
        if (ghost == nullptr || !ghost->IsAwaitingIVRXfer()) continue;
        // This comparison needs the party's source agent id, which is cleared right after it. The
        // order of the two cannot be swapped.
        if (m_ControllerAgentObject != nullptr && HasAgentID(party->GetSrcAgentID()) &&
            m_ControllerAgentObject->GetPeripheralNumber() == party->GetSrcAgentID())
            m_ControllerAgentObject->SetGhostCallInTheHouse();
        party->SetSrcAgentID(nullptr);
        // The ghost's conference time is read before it leaves the conference and added to the
        // secondary's, so the time is not lost when the ghost ends.
        const uint64_t conferenceTime = ghost->GetConferenceTime();
        controller.RemoveConferencedCall(*party);
        secondary.AddConferenceTime(conferenceTime);
        const int32_t kq = call_env::KQClientType();
        if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
            LNQTraceMessage(
                "CSTAConferencedEvent - !INFORM! - Ghost WLKCID:%d(0x%x) in state:%s on PID:%d is being "
                "replaced by "
                "WLKCID:%d(0x%x).",
                ghost->GetCallID(), static_cast<uint32_t>(ghost->GetCallID()),
                csta_handlers::LocalConnectionStateText(ghost->GetState()), ghost->GetPeripheralID(),
                secondary.GetCallID(), static_cast<uint32_t>(secondary.GetCallID()));
        controller.ClearHasGhostAppearance();
        // Ending the ghost comes last because the trace above still reads its id, state and
        // peripheral. The return then limits the replacement to the first ghost found.
        ghost->EndCall(0, 1);
        return;
    }
}

// Brings the secondary's state into line with the local connection state of the event and sets its
// instrument port. As long as the added party has not connected, the destination is a blind
// connection, so no real device is shown as reached.
void CSTAConferenced::SetAddedPartyState(Call* primary, Call& secondary) {
    const CSTAConnectionRecord blindRecord = Record(m_Resulting.callID, kBlindConnection, 0);
    const ConnectionObject blind(blindRecord);
    const ConnectionObject resulting(m_Resulting);
    const bool ip = IPClient(m_Peripheral);
    const int32_t skillGroup = m_SkillGroup;
    const int32_t line = m_Line;
    const int32_t lineType = m_LineType;
    const char* extension = m_AddedPartyExtension.c_str();
    // A call-manager call already queued at the IVR (added at a CTI port, or holding its VRU component)
    // keeps its state whatever the event's local state says.
    const bool skip = ip && secondary.GetState() == CS_QUEUED &&
                      (IsCTIPortDevice(m_AddedParty) || secondary.HasVRUComponent());
    if (skip) {
        const int32_t kq = call_env::KQClientType();
        if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
            LNQTraceMessage(
                "CSTAConferencedEvent  - !INFORM! - WLK Call:%d(0x%x) on PID:%d is already in CS_QUEUED "
                "state,\n               therefore ignoring the LocalConnectionState: %s",
                secondary.GetCallID(), static_cast<uint32_t>(secondary.GetCallID()),
                m_Peripheral->GetPeripheralID(),
                csta_handlers::LocalConnectionStateText(m_LocalConnectionInfo));
    }
    if (!skip) {
        switch (m_LocalConnectionInfo) {
            case CS_ALERTING:
                if (primary != nullptr && primary->GetCallID() != m_PrimaryOld.callID &&
                    primary->GetState() == CS_ALERTING) {
                    // The primary was renumbered by the conference and is still alerting, so the
                    // alerting belongs to it. The secondary is therefore connected, but to the
                    // blind connection.
                    secondary.SetConnected(&blind, nullptr, -1, -1, LT_UNKNOWN, 0);
                    break;
                }
                {
                    const int32_t client = m_Peripheral->GetClientType();
                    // On client type 30 and on call managers, an alerting secondary that alerts
                    // once more is being diverted. The mark is set just for the duration of
                    // SetAlerting and taken off again straight after it.
                    const bool divert = (client == 30 || ip) && secondary.GetState() == CS_ALERTING;
                    if (divert) secondary.SetDivertedWithAlerting();
                    secondary.SetAlerting(&resulting, extension, line, lineType, skillGroup, 0);
                    if (divert) secondary.ClearDivertedWithAlerting();
                    // SetAlerting was given the resulting connection, so the destination is put
                    // back to blind afterwards, and its state is then set explicitly.
                    Retarget(secondary.GetDestinationConnection(), blindRecord);
                    secondary.GetDestinationConnection().SetState(CS_ALERTING);
                }
                break;
            case CS_CONNECT: {
                const char* connected = ConnectedExtension(primary, secondary);
                // A held call has to be retrieved and not connected anew. One that is already
                // connected is left as it is.
                if (secondary.GetState() == CS_HOLD) {
                    secondary.SetRetrieved(&resulting, connected, skillGroup, line, lineType);
                } else if (secondary.GetState() != CS_CONNECT) {
                    secondary.SetConnected(&resulting, connected, skillGroup, line, lineType, 0);
                }
                break;
            }
            case CS_QUEUED:
                // Queuing must not undo progress: a call that is connected, held or already has a
                // destination is left alone. One that is queued already skips SetQueued and just
                // has its destination reset.
                if (secondary.GetState() != CS_CONNECT && secondary.GetState() != CS_HOLD &&
                    secondary.GetDestinationCallID() == -1) {
                    if (secondary.GetState() != CS_QUEUED) secondary.SetQueued(&blind, skillGroup, 0, 0, -1);
                    Retarget(secondary.GetDestinationConnection(), blindRecord);
                    secondary.GetDestinationConnection().SetState(CS_QUEUED);
                }
                break;
            default:
                // Any other local state, CS_HOLD included, lands here and resets the call, with a
                // blind destination in the null state.
                secondary.SetNull();
                Retarget(secondary.GetDestinationConnection(), blindRecord);
                secondary.GetDestinationConnection().SetState(CS_NULL);
                break;
        }
    }
    // Done even when the state was left alone above. If the event does not name the added party,
    // the port becomes -1.
    const bool named = IsDeviceIDProvided(m_AddedParty) && m_AddedParty.deviceID[0] != '\0';
    secondary.SetInstrumentPortNumber(named ? ConferencedInstrumentPortNumber(extension) : -1);
}

// Counts a barge-in, cause 48, for the agents on both sides. The controller's skill group is that
// of the secondary's source, the added party's comes from the event. An added agent in group 12 on
// an emergency call gets one more in element 67 and one in element 71; on an assist call the
// second is element 40.
void CSTAConferenced::CountBargeIn(Call& secondary) {
    if (m_Cause != 48) return;
    const int32_t controllerGroup = secondary.GetSourceConnection().GetSkillGroupPeripheralNumber();
    if (!m_ControllerAgent.empty() && controllerGroup != -1)
        CountAgentSkillGroup(m_ControllerAgent, controllerGroup, 67);
    const int32_t addedGroup = m_SkillGroup;
    // Missing data on the controller's side does not stop the added party from being counted, as
    // this test looks at the added side alone.
    if (m_AddedPartyAgent.empty() || addedGroup == -1) return;
    CountAgentSkillGroup(m_AddedPartyAgent, addedGroup, 67);
    if (secondary.GetPeripheralCallType() == kEmergencyCall)
        CountAgentSkillGroup(m_AddedPartyAgent, addedGroup, 71);
    else if (secondary.GetPeripheralCallType() == kSupervisorAssist)
        CountAgentSkillGroup(m_AddedPartyAgent, addedGroup, 40);
}

void CSTAConferenced::CountAgentSkillGroup(const std::string& agentID, int32_t skillGroup, int32_t element) {
    GetCallStatistics().AddToAgentSkillGroupElement(*m_Peripheral, agentID.c_str(), skillGroup, element, 1);
}

namespace {
// Shared by all handlers in the process and on by default. When off, run() sends no
// CallServiceInfoInd and skips UpdateForMultilineDevices.
bool g_TVLForm = true;
}  // namespace

void CSTAConferenced::SetTVLForm(bool on) {
    g_TVLForm = on;
}

bool CSTAConferenced::TVLForm() {
    return g_TVLForm;
}

// One instrument can appear under device ids that differ in text. The call that carries the
// resulting id decides which text is used for the controller, and the other call is then changed
// to match. The primary is tried first; if neither has that id, the mismatch is traced and nothing
// changes.
void CSTAConferenced::UpdateForMultilineDevices(Call* primary, Call* secondary, int32_t resultingCallID) {
    if (primary != nullptr && resultingCallID == primary->GetCallID()) {
        TakeControllerDevice(*primary);
        ApplyControllerDevice(secondary, resultingCallID);
    } else if (secondary != nullptr && resultingCallID == secondary->GetCallID()) {
        TakeControllerDevice(*secondary);
        ApplyControllerDevice(primary, resultingCallID);
    } else {
        LNQTraceMessage(
            "CSTAConferenced:UpdateForMultilineDevices(Prim:%d, Sec:%d) could not match resultingCallID:%d",
            primary != nullptr ? primary->GetCallID() : -1,
            secondary != nullptr ? secondary->GetCallID() : -1, resultingCallID);
    }
}

void CSTAConferenced::TakeControllerDevice(Call& call) {
    const bool traced = call_env::TraceMaskBit(0x40);
    // Returns true only if the controller's device id was replaced. A match with identical text
    // still records the device id type but returns false, so a walk over the parties goes on to
    // the next one.
    const auto take = [&](const ConnectionIDObj& connection, const char* from) {
        if (connection.IsSameDevice(m_ControllerDevice.c_str()) != 1) return false;
        m_ControllerDeviceIDType = connection.GetDeviceIDType();
        if (m_ControllerDevice != connection.GetDeviceID()) {
            if (traced)
                LNQTraceMessage("CSTAConferenced: Changing conference controller:%s to %s (from %s)",
                                m_ControllerDevice.c_str(), connection.GetDeviceID(), from);
            m_ControllerDevice = connection.GetDeviceID();
            return true;
        }
        return false;
    };
    if (Call* controller = call.GetConferenceControllerCall()) {
        for (ConferenceParty* at = controller->FirstConferenceParty(); at != nullptr;
             at = controller->NextConferenceParty(at)) {
            if (take(*at, "conferenceParty")) return;
        }
        // For a call in a conference the party list is decisive; its own source and destination
        // are not consulted even if no party matched.
        return;
    }
    // The destination has precedence: if it is on the controller's instrument the source is not
    // looked at, whether or not the text changed.
    if (call.GetDestinationConnection().IsSameDevice(m_ControllerDevice.c_str()) == 1) {
        take(call.GetDestinationConnection(), "DestConnection");
        return;
    }
    take(call.GetSourceConnection(), "SourceConnection");
}

void CSTAConferenced::ApplyControllerDevice(Call* call, int32_t resultingCallID) {
    (void)resultingCallID;
    if (call == nullptr) return;
    const bool traced = call_env::TraceMaskBit(0x40);
    // Carries the call's own id, so retargeting one of its ends changes the device and leaves the
    // call id as it was.
    const CSTAConnectionRecord record =
        Record(call->GetCallID(), m_ControllerDevice.c_str(), m_ControllerDeviceIDType);
    // True for the same instrument under a different text. Connections on other devices, and those
    // already spelled the same, are left alone.
    const auto differs = [&](const ConnectionIDObj& connection) {
        return connection.IsSameDevice(m_ControllerDevice.c_str()) == 1 &&
               m_ControllerDevice != connection.GetDeviceID();
    };
    // At most one end of the call is changed, the destination before the source, while the
    // conference parties below are all examined.
    if (differs(call->GetDestinationConnection())) {
        if (traced)
            LNQTraceMessage("CSTAConferenced: Changing DestConnection:%s to %s",
                            call->GetDestinationConnection().GetDeviceID(), m_ControllerDevice.c_str());
        Retarget(call->GetDestinationConnection(), record);
    } else if (differs(call->GetSourceConnection())) {
        if (traced)
            LNQTraceMessage("CSTAConferenced: Changing SourceConnection:%s to %s",
                            call->GetSourceConnection().GetDeviceID(), m_ControllerDevice.c_str());
        Retarget(call->GetSourceConnection(), record);
    }
    Call* controller = call->GetConferenceControllerCall();
    if (controller == nullptr) return;
    for (ConferenceParty* at = controller->FirstConferenceParty(); at != nullptr;
         at = controller->NextConferenceParty(at)) {
        if (!differs(*at)) continue;
        if (traced)
            LNQTraceMessage("CSTAConferenced: Changing confParty:%s to %s", at->GetDeviceID(),
                            m_ControllerDevice.c_str());
        at->SetConnectionID(&record);
    }
}
