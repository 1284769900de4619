/*
 * Turns a transferred event into one resulting call that joins the party staying from the primary
 * call with the device transferred to. The constructor decodes the event, and run() finds the two
 * calls, works out the staying party, and uses the secondary call as the result or creates one. It
 * then moves the primary's data, conference parties and open route dialogue over, sets the new
 * state, tells the CTI clients and ends the primary. The steps share their findings through
 * members such as m_Party, m_Resulting and m_Created, so their order in run() matters. A free
 * function beside them keeps the transfer counts of services, routes and agents.
 */
#include "events/call_road/csta_transferred.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_transfer_conference.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/routing/routing_client.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "transport/qvo_output.h"

namespace {

// Selects the body layout, is checked against the event header, and is handed to the call lookups.
constexpr int32_t kTransferredEventType = 67;
constexpr int32_t kXferInType = 4;           // DBCD_XFER_IN
constexpr int32_t kXferConsult = 12;         // DBCD_CONSULT
constexpr int32_t kXferConsultOffered = 13;  // DBCD_CONSULT_OFFERED

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// These client types may keep a queued result as it is, treat a repeated alerting as a diversion
// and skip the trunk assignment.
bool XferIPClient(const Peripheral& peripheral) {
    const int32_t client = peripheral.GetClientType();
    return client == 51 || client == 52 || client == 54;
}

// Type 30 joins the other three only for reading line type, skill group and source target from the
// private data.
bool XferIPData(const Peripheral& peripheral) {
    return peripheral.GetClientType() == 30 || XferIPClient(peripheral);
}

// Unlike a plain comparison, an empty text matches nothing, so an unknown transferring extension
// cannot be taken for a call side that has no extension.
bool XferSameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && a[0] != '\0' && std::strcmp(a, b) == 0;
}

// Returns a copy, so the record keeps the old ids after the call's own connection is changed.
CSTAConnectionRecord XferRecordOf(const ConnectionIDObj& connection) {
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return record;
}

// A null device becomes an empty id, and one too long for the field is cut and still terminated.
CSTAConnectionRecord XferRecord(int32_t callID, const char* device, int32_t type) {
    CSTAConnectionRecord record;
    record.callID = callID;
    std::snprintf(record.deviceID, sizeof record.deviceID, "%s", device != nullptr ? device : "");
    record.deviceIDType = type;
    return record;
}

// Lets a plain record be passed where a call method takes a connection object.
struct XferConnection : ConnectionIDObj {
    explicit XferConnection(const CSTAConnectionRecord& record) { SetConnectionID(&record); }
};

// Without private data the values come from a default object, so the readers below need no null
// test.
CSTATransferredEvent_PD XferPrivateData(const uint8_t* area2) {
    if (area2 == nullptr) return CSTATransferredEvent_PD();
    return CSTATransferredEvent_PD(area2);
}

bool XferDisplay() {
    return call_env::DisplayCSTACallEventMsg();
}

// The global object is only peeked at and may be absent, which counts as tracing off.
bool XferTraceNCT() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTraceNCT() != 0;
}

// Skill group -1 means none and is passed through as target -1 without a lookup.
int32_t XferSkillTarget(Peripheral& peripheral, int32_t skillGroup) {
    return skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
}

// The blind destination a transfer leaves: {call id, "BLIND_CONNECTION", static}.
void XferBlindDestination(Call& call, int32_t callID, int32_t state) {
    // The placeholder carries the resulting call's id, so the destination belongs to that call
    // although no device has taken it yet.
    const CSTAConnectionRecord blind = XferRecord(callID, "BLIND_CONNECTION", 0);
    call.SetDestinationConnection(&blind, "", -1, -1, 3, 0, state);
}

}  // namespace

// The prefix chooses the base, so "4001" gives 4001 and "0x1F" gives 31. Null or empty text and
// values outside -2147483647 to 2147483646 give -1, the value that also stands for no port.
int32_t TransferredInstrumentPortNumber(const char* extension) {
    if (extension == nullptr || extension[0] == '\0') return -1;
    errno = 0;
    const long long value = std::strtoll(extension, nullptr, 0);
    if (errno != 0 || value < -2147483647LL || value > 2147483646LL) return -1;
    return static_cast<int32_t>(value);
}

// Kinds 2 and 3 only mark the call as transferred in. Kind 4 marks it and counts one for its
// service. Kind 5 marks it as transferred out and counts for the service and for the destination
// agent's skill group; with flag 1 it also counts a blind transfer for service and route. Any
// other kind is just recorded on the call.
void CSTASetNewTransaction(Call& call, int32_t kind, int32_t flag) {
    call.SetNewTransaction(kind);
    if (kind == 2 || kind == 3) call.SetTransferredInCall();
    if (kind != 4 && kind != 5) return;
    CallStatistics& statistics = GetCallStatistics();
    // The call's service, else the service its shadow call data names.
    StdObjectBase* service = call.GetService();
    // The fallback needs shadow call data, a peripheral and a service number other than -1. If it
    // finds nothing, the service counts are skipped while the call is still marked.
    if (service == nullptr && call.GetShadowCallData() != nullptr && call.GetPeripheral() != nullptr &&
        call.GetShadowCallData()->GetServiceNumber() != -1)
        service = statistics.FindServiceByPeripheralNumber(*call.GetPeripheral(),
                                                           call.GetShadowCallData()->GetServiceNumber());
    if (kind == 4) {
        if (service != nullptr) statistics.AddToServiceElement(*service, kServiceTransferredInElement, 1);
        call.SetTransferredInCall();
        return;
    }
    if (service != nullptr) statistics.AddToServiceElement(*service, kServiceTransferredOutElement, 1);
    if (flag == 1) {
        if (service != nullptr)
            statistics.AddToServiceElement(*service, kServiceBlindTransferredOutElement, 1);
        if (call.GetRoute() != nullptr)
            statistics.AddToRouteElement(*call.GetRoute(), kRouteBlindTransferredOutElement, 1);
    }
    call.SetTransferredOutCall();
    const char* agentID = call.GetDestinationAgentID();
    // The agent's count needs a destination agent id that the peripheral's agents know; otherwise
    // only the service and route counts above remain.
    if (agentID == nullptr || agentID[0] == '\0' || call.GetPeripheral() == nullptr) return;
    if (PeripheralAgents::Of(*call.GetPeripheral()).FindAgentByPeripheralNumber(agentID) == nullptr) return;
    const Call* consultation = call.GetConsultationCall();
    int32_t element = kAgentTransferredOutElement;
    // A network consultation moves the count to the separate network element, so one transfer is
    // counted in one of the two and not in both.
    if (consultation != nullptr && consultation->IsNetworkConsult()) {
        if (XferTraceNCT()) LNQTraceMessage("Update NET_TRANSFERRED_OUT_CALLS");
        element = kAgentNetTransferredOutElement;
    }
    statistics.AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID,
                                           call.GetDestinationConnection().GetSkillGroupPeripheralNumber(),
                                           element, 1);
}

// The layout is taken for event type 67 whatever the image holds; run() compares the type in the
// header before it uses any of the values read here.
CSTATransferred::CSTATransferred(const CstaEventContext& event)
    : m_Event(event), m_PrivateData(XferPrivateData(event.area2)), m_Peripheral(event.peripheral) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kTransferredEventType);
    const CSTAImage& image = *event.image;
    m_PrimaryOld = ReadBodyConnection(image, PartOffset(layout, 0));
    m_SecondaryOld = ReadBodyConnection(image, PartOffset(layout, 1));
    m_Transferring = ReadBodyDevice(image, PartOffset(layout, 2));
    m_Transferred = ReadBodyDevice(image, PartOffset(layout, 3));
    m_LocalConnectionInfo = ReadBodyInt32(image, LocalConnectionInfoOffset(layout));
    // A list whose count or entries do not lie within area 2 counts empty.
    if (ReadBodyInt32(image, ListCountOffset(layout)) == 0 ||
        !ReadConnectionList(image, layout, event.area2, &m_Connections))
        m_Connections = ConnectionList();
    // Call id -1 marks an empty list, and later steps test m_First.callID for it instead of the
    // count.
    m_First = m_Connections.count > 0 ? m_Connections.Connection(0) : XferRecord(-1, "", 0);
    // The extensions are worked out once here, because choosing sides, finding agents and setting
    // states all compare against them.
    m_TransferringExtension = CSTAExtensionFromDevice(m_Transferring);
    m_TransferredExtension = CSTAExtensionFromDevice(m_Transferred);
}

// The private values must be read first, since finding the calls may change the local connection
// state and the target steps look at the source target.
void CSTATransferred::run() {
    if (m_Peripheral == nullptr || m_Event.image == nullptr) return;
    const CSTAImage& image = *m_Event.image;
    if (image.EventClass() != kCSTAClassUnsolicitedEvent || image.EventType() != kTransferredEventType) {
        QVOTraceMessage(FAIL_CSTA, "CSTATransferredEvent - Invalid ACSHeader received.");
        return;
    }
    Peripheral& peripheral = *m_Peripheral;
    ReadPrivateValues();
    // False means that the transfer was already reported for one of the calls, so nothing may be
    // counted or sent again.
    if (!FindCalls()) return;
    BuildParty();
    // Sent before ReclassifySecondary, which may end the secondary call and put another in its
    // place, losing the invoke id that is read here.
    if (CSTAConferenced::TVLForm() && m_Primary != nullptr && m_Secondary != nullptr &&
        m_Secondary->GetPreCallInvokeId() != -1) {
        SendCallServiceInfoInd(peripheral.GetPeripheralID(), m_Secondary->GetPreCallInvokeId(),
                               m_Primary->GetOrigRCCallID(), "CSTATransferred");
    }
    // When the party's call id differs from the secondary's old one, this step renames the
    // secondary or replaces it, so m_Resulting may be set only afterwards.
    ReclassifySecondary();
    m_Resulting = m_Secondary;
    // There is no secondary when none was found or when both lookups gave the same call. A new
    // call is then made, and the event is dropped if that fails.
    if (m_Resulting == nullptr && !CreateResulting()) return;
    Call& resulting = *m_Resulting;
    ResultingChosen(resulting);
    SetUpResulting();
    // The event's list is decoded entry by entry, while the conference update takes one array of
    // records.
    std::vector<CSTAConnectionRecord> transferred;
    transferred.reserve(static_cast<size_t>(m_Connections.count));
    for (int32_t i = 0; i < m_Connections.count; ++i) transferred.push_back(m_Connections.Connection(i));
    MoveConferenceParties(resulting, transferred.data(), static_cast<int32_t>(transferred.size()));
    // Copies the primary's data and clears the primary, but leaves the object in place because the
    // trunk and relay steps still read it. The result tells EndPrimary whether to end it at once.
    const int32_t endNow = m_Primary != nullptr ? FinishPrimary() : 0;
    // A call that already has a VRU component, or is queued and goes to a CTI port, keeps its
    // state on client types 51, 52 and 54. The state reported by the event is then ignored.
    const bool keepQueued =
        XferIPClient(peripheral) && (resulting.GetVRUComponent() != nullptr ||
                                     (resulting.GetState() == CS_QUEUED &&
                                      IsDeviceIDProvided(m_Transferred) && IsCTIPortDevice(m_Transferred)));
    if (!keepQueued) {
        SetResultingState();
    } else {
        const int32_t kq = call_env::KQClientType();
        if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
            LNQTraceMessage(
                "CSTATransferredEvent  - !INFORM! - WLK Call:%d(0x%x) on PID:%d is already in CS_QUEUED "
                "state,\n               therefore ignoring the LocalConnectionState: %s",
                resulting.GetCallID(), static_cast<uint32_t>(resulting.GetCallID()),
                peripheral.GetPeripheralID(), csta_handlers::LocalConnectionStateText(m_LocalConnectionInfo));
    }
    ReleaseTransferringLines();
    if (!XferIPClient(peripheral)) AssignTrunk();
    resulting.SetFlagValue(CallFlag::InternalCallStatus, IsStationDevice(m_Transferring) ? 1 : 0);
    if (IsTrunkDevice(m_Transferred))
        resulting.AssignOutboundTrunk(m_Transferred.deviceID, m_Transferred.deviceIDType,
                                      m_Transferred.deviceIDStatus, 0);
    // Device types 0 and 78 use the extension, a trunk uses its device id, and anything else gives
    // -1. A type 0 device with extension 4002 thus gives port 4002.
    if (IsDeviceIDProvided(m_Transferred) &&
        (m_Transferred.deviceIDType == 0 || m_Transferred.deviceIDType == 78))
        resulting.SetInstrumentPortNumber(TransferredInstrumentPortNumber(m_TransferredExtension.c_str()));
    else if (IsTrunkDevice(m_Transferred))
        resulting.SetInstrumentPortNumber(TransferredInstrumentPortNumber(m_Transferred.deviceID));
    else
        resulting.SetInstrumentPortNumber(-1);
    CSTATraceTransferResult(&resulting);
    const bool cti = CTIServersConfigured();
    if (cti) {
        // Clients must hear of a newly created call before the transferred event that refers to
        // it. A call that existed before gets a data update instead, after the primary has ended.
        if (m_Created == 1) GetCtiCallEvents().SendCallCreated(resulting, 3);
        RelayToCTI();
    }
    // Comes after RelayToCTI, which still reads the primary's id and consultation call and sets
    // its marks.
    if (m_Primary != nullptr) EndPrimary(endNow);
    if (cti && m_Created == 0) GetCtiCallEvents().SendCallDataUpdate(resulting, 3, 0);
}

// Values that do not apply get fixed defaults: line handle -1 on a VRU, and elsewhere than on the
// IP data clients line type 3, skill group -1 and source target -1. A source target of -1 later
// allows the primary's target to be taken over.
void CSTATransferred::ReadPrivateValues() {
    Peripheral& peripheral = *m_Peripheral;
    CSTAProcessPrivateData(peripheral, m_PrivateData);
    const bool ipData = XferIPData(peripheral);
    m_LineHandle = IsVRUPeripheral(&peripheral)
                       ? -1
                       : static_cast<int32_t>(m_PrivateData.GetInt(CSTATransferredEvent_PD::kLine));
    m_LineType = ipData ? static_cast<int32_t>(m_PrivateData.GetInt(CSTATransferredEvent_PD::kLineType)) : 3;
    m_SkillGroup = ipData ? static_cast<int32_t>(m_PrivateData.GetInt(CSTATransferredEvent_PD::kSG)) : -1;
    m_SourceTarget = ipData ? static_cast<int32_t>(m_PrivateData.GetInt(CSTATransferredEvent_PD::kSrc)) : -1;
}

// Needs a secondary call. A call known to be queued overrides the event's state, so
// SetResultingState takes its queued branch even if the event said alerting.
void CSTATransferred::ForceQueuedSecondary() {
    const bool kq30 = call_env::KQClientType() == 30;
    if ((XferIPClient(*m_Peripheral) || kq30) && m_Secondary->GetState() == CS_QUEUED) {
        if (XferDisplay())
            LNQTraceMessage(
                " CSTATransferredEvent - Secondary call is QUEUED - forcing LocalConnectionInfo to "
                "CS_QUEUED");
        m_LocalConnectionInfo = CS_QUEUED;
    }
}

// A missing extension becomes empty text, which BuildParty reads as no agent on the staying side.
std::string CSTATransferred::PartyExtension(const Call& /*primary*/, const CallConnection& staying) const {
    return staying.GetAgentExtension() != nullptr ? staying.GetAgentExtension() : "";
}

std::string CSTATransferred::SecondarySourceExtension(const Call& secondary) const {
    const char* extension = secondary.GetSourceAgentExtension();
    return extension != nullptr ? extension : "";
}

// Hands over the resulting call in the secondary's role, so a newly created call gets its
// conference update as well.
void CSTATransferred::MoveConferenceParties(Call& resulting, const CSTAConnectionRecord* parties,
                                            int32_t count) {
    CSTAUpdateConferenceForTransfer(*m_Peripheral, m_Primary, &resulting, parties, count,
                                    m_TransferringExtension.c_str());
}

// Looks up both old connections, settles special cases of the local state and leaves m_Primary and
// m_Secondary as two different calls or null.
bool CSTATransferred::FindCalls() {
    Peripheral& peripheral = *m_Peripheral;
    m_Primary = CSTAFindCallByAnyConnection(peripheral, kTransferredEventType, m_PrimaryOld, -1);
    m_Secondary = CSTAFindCallByAnyConnection(peripheral, kTransferredEventType, m_SecondaryOld, -1);
    if (m_Secondary != nullptr) {
        ForceQueuedSecondary();
    } else if (m_LocalConnectionInfo != CS_CONNECT) {
        // The second attempt depends on the state. When not connected it uses the first listed
        // connection, if that has a call id; when connected it searches by the secondary's old
        // call id alone, whatever the device.
        if (m_First.callID != -1)
            m_Secondary = CSTAFindCallByConnection(peripheral, kTransferredEventType, m_First, -1);
    } else {
        m_Secondary = CSTAFindCallByCallID(peripheral, kTransferredEventType, m_SecondaryOld.callID, -1);
    }
    if ((m_Primary != nullptr && m_Primary->IsDummyTransferFired()) ||
        (m_Secondary != nullptr && m_Secondary->IsDummyTransferFired())) {
        if (XferTraceNCT())
            LNQTraceMessage(
                "CSTATransferredEvent !INFORM! - KWV Tx event already sent for NBT, CallID(SecOld)=%ld, "
                "CallID(PriOldCall)=%ld",
                static_cast<long>(m_SecondaryOld.callID), static_cast<long>(m_PrimaryOld.callID));
        return false;
    }
    // An alerting blind consultation is treated as having no state, which sends SetResultingState
    // to its default branch instead of offering the call again.
    if (m_Secondary != nullptr && m_Secondary->IsBlindConsult() && m_LocalConnectionInfo == CS_ALERTING)
        m_LocalConnectionInfo = CS_NONE;
    // The lookup may have found any call of the conference, so the one that ends at the
    // transferring extension is sought.
    if (m_Primary != nullptr && m_Primary->GetConferenceControllerCall() != nullptr) PickConferencedPrimary();
    // One call cannot be both the primary that ends and the result that lives on. Dropping the
    // secondary makes run() create a separate result.
    if (m_Primary != nullptr && m_Primary == m_Secondary) m_Secondary = nullptr;
    return true;
}

// The primary must be in a conference when this is called. The first party call whose destination
// device equals the transferring extension wins, in list order, and without a match the primary
// stays as it was found.
void CSTATransferred::PickConferencedPrimary() {
    Call* first = m_Primary;
    const Call* controller = first->GetConferenceControllerCall();
    Call* picked = nullptr;
    for (ConferenceParty* party = controller->FirstConferenceParty(); party != nullptr && picked == nullptr;
         party = controller->NextConferenceParty(party)) {
        Call* call = party->GetCall();
        if (call != nullptr &&
            XferSameText(call->GetDestinationConnection().GetDeviceID(), m_TransferringExtension.c_str()))
            picked = call;
    }
    if (picked == nullptr || picked == first) return;
    m_Primary = picked;
    if (XferDisplay()) {
        const CallConnection& a = first->GetDestinationConnection();
        const CallConnection& b = picked->GetDestinationConnection();
        LNQTraceMessage(
            " CSTATransferredEvent - Primary Call is in conference. Picking the call with "
            "TransferringAgentDevice:%s in destination First Primary Pick:(CID=%d Dev=%s Type=%s) Last "
            "Primary "
            "Pick:(CID=%d Dev=%s Type=%s)",
            m_TransferringExtension.c_str(), a.GetCallID(), a.GetDeviceID(), TypeText(a.GetDeviceIDType()),
            b.GetCallID(), b.GetDeviceID(), TypeText(b.GetDeviceIDType()));
    }
}

// Decides which side of the primary call stays and keeps its connection, skill group, extension
// and line for the later steps. It also counts the transfer out and takes the staying agent's
// reference off the old call.
void CSTATransferred::BuildParty() {
    TransferParty& party = m_Party;
    party.sameDestinationAgent = CSTASameDestinationAgent(m_Primary, m_Secondary) ? 1 : 0;
    if (m_Secondary != nullptr) {
        // The transferring agent's own leg of the secondary is copied now, while the call still
        // has its old connections; ReleaseTransferringLines needs it at the end.
        const bool bySource =
            XferSameText(SecondarySourceExtension(*m_Secondary).c_str(), m_TransferringExtension.c_str());
        party.transferringConnection =
            XferRecordOf(bySource ? static_cast<const ConnectionIDObj&>(m_Secondary->GetSourceConnection())
                                  : m_Secondary->GetDestinationConnection());
    } else {
        party.transferringConnection = XferRecord(-1, "", 0);
    }
    if (m_Primary == nullptr) {
        // Without a primary the first listed connection is the party, and its call id is -1 when
        // the list is empty.
        party.connection = m_First;
    } else {
        Call& primary = *m_Primary;
        // Reverse 1 means that the primary's destination stays. It is assumed here and set back to
        // 0 below when the source stays.
        party.reverse = 1;
        const XferConnection primaryOld(m_PrimaryOld);
        // A held primary is retrieved first, so it is out of hold when its transfer is counted.
        if (primary.GetState() == CS_HOLD) primary.SetRetrievedState(&primaryOld);
        // Connected or held means that the transfer was announced, giving flag 0. An alerting
        // state gives 1, which also adds the blind transfer counts.
        CSTASetNewTransaction(
            primary, 5, m_LocalConnectionInfo == CS_CONNECT || m_LocalConnectionInfo == CS_HOLD ? 0 : 1);
        const bool reverseBySource =
            XferSameText(primary.GetSourceAgentExtension(), m_TransferringExtension.c_str());
        // If 4001 placed the primary call and now transfers it, the destination stays and reverse
        // remains 1. If the call came in to 4001, and neither agent comparison with the secondary
        // applies, the source stays and reverse becomes 0.
        const bool destinationStays =
            CSTASameSourceAgent(&primary, m_Secondary) ||
            (!IsVRUPeripheral(m_Peripheral) && CSTANoSourceAgentData(&primary, m_Secondary)) ||
            reverseBySource;
        const CallConnection& staying =
            destinationStays ? primary.GetDestinationConnection() : primary.GetSourceConnection();
        const CallConnection& other =
            destinationStays ? primary.GetSourceConnection() : primary.GetDestinationConnection();
        if (reverseBySource)
            LNQTraceMessage(
                " CSTATransferredEvent - Reverse Transfer flag is set to TRUE and "
                "reverseTransferCallID=%d",
                m_SecondaryOld.callID);
        if (!destinationStays) party.reverse = 0;
        party.connection = XferRecordOf(staying);
        party.skillGroup = staying.GetSkillGroupPeripheralNumber();
        party.agentExtension = PartyExtension(primary, staying);
        // The agent on the other side of the primary call: the transfer (event 12) in the talking state.
        if (other.GetAgentExtension() != nullptr && other.GetAgentExtension()[0] != '\0')
            CSTASendAgentStateTraceByExtension(*m_Peripheral, other.GetAgentExtension(),
                                               other.GetSkillGroupPeripheralNumber(), 12, 0, 4, &primary);
        // From here on the staying agent is released from the old call, so that the resulting call
        // can take the agent over.
        primary.SetTransferredTime(call_env::Now());
        if (primary.GetConferenceControllerCall() == nullptr && !party.agentExtension.empty()) {
            if (Agent* agent = CSTAAgentOfExtension(*m_Peripheral, party.agentExtension.c_str())) {
                // The line is still known under the old call id, so this id is built before the
                // party's call id is replaced at the end.
                const AgentConnectionID id(party.connection.callID, party.connection.deviceID,
                                           party.connection.deviceIDType);
                if (AgentInstrument* instrument = agent->GetInstrument()) {
                    // Type and handle are saved before the reference is removed, because
                    // SetSourceConnection on the resulting call needs them.
                    if (AgentLine* line = instrument->FindLineByConnection(id)) {
                        party.lineType = line->GetLineType();
                        party.lineHandle = line->GetLineHandle();
                    }
                }
                agent->RemoveCallReference(id, false);
            }
        }
    }
    // The party keeps its device but takes the listed call id: staying connection 101 at 4002 with
    // first entry 205 becomes 205 at 4002. With an empty list it keeps 101.
    if (m_First.callID != -1 || m_Connections.count > 0) party.connection.callID = m_First.callID;
}

// Gives the secondary the party's call id, or swaps it for a call that already has that id. With a
// secondary of 205 and a party id of 101, the secondary becomes 101; with equal ids nothing is
// done.
void CSTATransferred::ReclassifySecondary() {
    Peripheral& peripheral = *m_Peripheral;
    const CSTAConnectionRecord& c = m_Party.connection;
    if (c.callID == m_SecondaryOld.callID) return;
    bool replaced = false;
    // An id that belongs to neither old call may already be in use by a third one, for example
    // when the event for the new call came first.
    if (c.callID != m_PrimaryOld.callID) {
        Call* existing = CSTAFindCallByConnection(peripheral, kTransferredEventType, c, -1);
        if (existing != nullptr && existing != m_Secondary && existing != m_Primary) {
            const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
            // With this QTF setting the existing call becomes the result and the old secondary is
            // ended as a consultation: type 13 for an announced transfer, 12 otherwise.
            if (qtf != nullptr && qtf->GetTransferEventsUsesExistingNewCalls() != 0) {
                if (m_Secondary != nullptr) {
                    m_Secondary->SetPeripheralCallType(m_LocalConnectionInfo == CS_CONNECT ||
                                                               m_LocalConnectionInfo == CS_HOLD
                                                           ? kXferConsultOffered
                                                           : kXferConsult);
                    // The link to the primary is written before the secondary ends, and only if
                    // the two keys differ.
                    if (m_Primary != nullptr && m_Secondary->GetKWVCallKey() != m_Primary->GetKWVCallKey())
                        m_Secondary->SetLinkKWVCallKeyParent(m_Primary->GetKWVCallKey());
                    m_Secondary->EndCall(0, 1);
                }
                m_Secondary = existing;
                // The adopted call carries the right id already, so the renaming and target steps
                // below are skipped for it.
                replaced = true;
            } else {
                QVOTraceMessage(
                    FAIL_CSTA,
                    "CSTATransferredEvent - New call specified by connection (CallID=%d DeviceID=%s "
                    "DevType=%s) already activate for Peripheral %d.",
                    c.callID, c.deviceID, TypeText(c.deviceIDType), peripheral.GetPeripheralID());
                // Without the setting, the call that holds the id is ended before a call of this
                // transfer takes the id over.
                existing->EndCall(1, 1);
            }
        }
    }
    if (m_Secondary == nullptr || replaced) return;
    Call& secondary = *m_Secondary;
    secondary.ReclassifyCallIDForConference(c.callID);
    // A secondary that already has a service keeps it. Otherwise it is marked as transferred in
    // and may take the primary's target, provided the setting is on and the event named no source
    // target.
    if (secondary.PeekServicePeripheralNumber() == -1) {
        CSTASetNewTransaction(secondary, 2, 0);
        const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
        if (qtf != nullptr && qtf->GetTransferEventsAssignNewCallTarget() != 0 && m_SourceTarget == -1 &&
            m_Primary != nullptr && AssignsPrimaryService())
            secondary.AssignTargetFromCall(m_Primary, m_Primary->IsInboundCall() ? 1 : 0, 0);
    }
    // An inbound primary makes the secondary inbound too, since the outside caller now continues
    // on it.
    if (m_Primary != nullptr && m_Primary->IsInboundCall()) {
        secondary.SetInboundCall();
        secondary.SetInboundCallNow();
    }
    SecondaryReclassified(m_SecondaryOld.callID, c.callID);
}

// Builds the result when no secondary can serve. On failure m_Resulting stays null and run()
// stops, before the primary is cleared.
bool CSTATransferred::CreateResulting() {
    Peripheral& peripheral = *m_Peripheral;
    const CSTAConnectionRecord& c = m_Party.connection;
    // Reached for instance when no calls were found and the connection list is empty, so that the
    // party took call id -1.
    if (c.callID == -1) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTATransferredEvent - Invalid callID specified in Connection (CallID=%d DeviceID=%s "
            "DevType=%s) from peripheral %d.",
            c.callID, c.deviceID, TypeText(c.deviceIDType), peripheral.GetPeripheralID());
        return false;
    }
    Call* call = CallPool::FindOrCreate(peripheral)->Allocate(c.callID);
    if (call == nullptr) {
        LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d", __FILE__,
                       __LINE__);
        return false;
    }
    GetActiveCallTable().AddActiveCall(peripheral, *call);
    CSTASetNewTransaction(*call, 2, 0);
    const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
    // These are the conditions ReclassifySecondary applies to an existing secondary; a source
    // target from the event is assigned later, in SetUpResulting.
    if (qtf != nullptr && qtf->GetTransferEventsAssignNewCallTarget() != 0 && m_SourceTarget == -1 &&
        m_Primary != nullptr && AssignsPrimaryService())
        call->AssignTargetFromCall(m_Primary, m_Primary->IsInboundCall() ? 1 : 0, 0);
    // The staying party becomes the connected source. The destination is left to
    // SetResultingState.
    call->SetSourceConnection(&c, m_Party.agentExtension.c_str(), m_Party.skillGroup, m_Party.lineHandle,
                              m_Party.lineType, 3, CS_CONNECT, 0);
    m_Resulting = call;
    // Makes run() announce the call and skip the data update, and keeps SetUpResulting from
    // setting the source a second time.
    m_Created = 1;
    return true;
}

// Puts the staying party, the targets and the call type on the result. FinishPrimary runs later
// and may still change the call type.
void CSTATransferred::SetUpResulting() {
    Call& resulting = *m_Resulting;
    const CSTAConnectionRecord& c = m_Party.connection;
    const char* extension = m_Party.agentExtension.c_str();
    // With no primary, the party replaces whichever side of the result names the transferring
    // device; if that is not the destination, the source is replaced. The side's state is kept.
    if (m_Primary == nullptr && !IsVRUPeripheral(m_Peripheral)) {
        if (std::strcmp(resulting.GetDestinationConnection().GetDeviceID(), m_Transferring.deviceID) == 0)
            resulting.SetDestinationConnection(&c, extension, m_Party.skillGroup, m_Party.lineHandle,
                                               m_Party.lineType, 3,
                                               resulting.GetDestinationConnection().GetState());
        else
            resulting.SetSourceConnection(&c, extension, m_Party.skillGroup, m_Party.lineHandle,
                                          m_Party.lineType, 3, resulting.GetSourceConnection().GetState(), 0);
    }
    // The earlier steps take the primary's target only when this value is -1, so the two
    // assignments do not compete.
    if (m_SourceTarget != -1)
        resulting.AssignTarget(m_SourceTarget, m_Primary != nullptr && m_Primary->IsInboundCall() ? 1 : 0, 0);
    // With a primary, this must come before the source is replaced below, because the route is
    // looked up by the call id in the result's source connection.
    MoveOpenDialogue();
    if (m_Primary != nullptr) resulting.CopyPeripheralTarget(m_Primary);
    auto consultLike = [](const Call* call) {
        return call != nullptr && (call->IsNetworkConsult() || call->IsBlindConsult());
    };
    if (m_Primary != nullptr) {
        // A primary in a conference leaves the result's source alone, and a newly created call
        // received its source when it was made.
        if (m_Primary->GetConferenceControllerCall() == nullptr && m_Created == 0)
            resulting.SetSourceConnection(&c, extension, m_Party.skillGroup, m_Party.lineHandle,
                                          m_Party.lineType, 3, resulting.GetSourceConnection().GetState(), 0);
        // A dialer customer type outranks the others and is carried over unchanged. Otherwise a
        // network or blind consultation on either call gives 12, and a plain transfer gives 4.
        if (IsDialerCustomerCallType(m_Primary->GetPeripheralCallType())) {
            resulting.SetPeripheralCallType(m_Primary->GetPeripheralCallType());
        } else {
            const bool consult = consultLike(m_Primary) || consultLike(m_Secondary);
            resulting.SetPeripheralCallType(consult ? kXferConsult : kXferInType);
        }
    } else if (!IsDialerCustomerCallType(resulting.GetPeripheralCallType())) {
        resulting.SetPeripheralCallType(consultLike(m_Secondary) ? kXferConsult : kXferInType);
    }
    resulting.ClearConsultContextUpdated();
}

// Keeps an unanswered route request attached to the call that lives on by changing the call id in
// the request's connection. Without a routing client there is nothing to move.
void CSTATransferred::MoveOpenDialogue() {
    Call& resulting = *m_Resulting;
    RoutingClient* client = m_Peripheral->GetRoutingClient();
    if (client == nullptr) return;
    // Call id -1 stands for no call and is not looked up.
    auto routedCall = [client](int32_t callID) -> RoutedCallObj* {
        return callID == -1 ? nullptr : client->FindRoutedCallByCallID(callID);
    };
    auto renameTo = [](RoutedCallObj& route, int32_t callID) {
        // The connection is copied, changed and written back, so its other fields stay as they
        // were.
        RoutedConnection connection = route.GetConnection();
        connection.callID = callID;
        route.SetConnection(connection);
    };
    const int32_t partyCallID = m_Party.connection.callID;
    // If the result has its own request pending, that one is renamed and the primary's is not
    // looked at.
    if (resulting.IsRoutePending()) {
        // The request names the call by the connection it had when it was routed.
        RoutedCallObj* route = routedCall(resulting.GetSourceConnection().GetCallID());
        if (route == nullptr) route = routedCall(m_SecondaryOld.callID);
        if (route != nullptr) renameTo(*route, partyCallID);
        return;
    }
    if (m_Primary == nullptr || !m_Primary->IsRoutePending()) return;
    RoutedCallObj* route = routedCall(m_Primary->GetCallID());
    // Both pending flags stay untouched when the request cannot be found, because they move only
    // together with it.
    if (route == nullptr) return;
    if (XferDisplay())
        LNQTraceMessage(
            "CSTATransferredEvent - Moving Open dialog %d/%d from original call %d to resultant call %d",
            route->GetCrossReferenceID(), std::max(route->GetCTICrossReferenceID(), 0),
            m_Primary->GetCallID(), partyCallID);
    m_Primary->ClearRoutePending();
    resulting.SetRoutePending();
    renameTo(*route, partyCallID);
}

// Needs both calls. Hands the primary's data to the result, clears the primary and returns 1 if it
// should be ended straight away, or 0 if it should wait with a termination hint.
int32_t CSTATransferred::FinishPrimary() {
    Call& primary = *m_Primary;
    Call& resulting = *m_Resulting;
    const bool dummy = primary.IsDummyConferencePartyCall();
    // A result that was post-routed keeps its own call data this time; the mark is used up here,
    // so a later transfer copies again.
    if (resulting.IsPostRoute()) {
        resulting.ClearPostRoute();
    } else if (!dummy) {
        resulting.CopyCallData(&primary, 0, 0);
    }
    // A dummy conference party call passes on neither its call data nor its ANI and JVN call id.
    if (!dummy) {
        resulting.SetANI(primary.GetANI());
        resulting.CopyJVNCallID(&primary);
    }
    // The two calls are linked in both directions, primary as parent and result as child, unless
    // they already share a key.
    if (primary.GetKWVCallKey() != resulting.GetKWVCallKey()) {
        primary.SetLinkKWVCallKeyChild(resulting.GetKWVCallKey());
        resulting.SetLinkKWVCallKeyParent(primary.GetKWVCallKey());
    }
    // Connected or held counts as announced: the primary gets that cause, and a result that is not
    // a dialer customer call becomes type 13. Otherwise the cause is derived from the secondary.
    if (m_LocalConnectionInfo == CS_CONNECT || m_LocalConnectionInfo == CS_HOLD) {
        primary.SetEventCause(kEventCauseAnnouncedTransfer);
        if (!IsDialerCustomerCallType(resulting.GetPeripheralCallType()))
            resulting.SetPeripheralCallType(kXferConsultOffered);
    } else {
        primary.SetEventCause(CSTANetworkTransferCause(m_Secondary));
    }
    // With reverse 1 the primary's destination is the party that stays, so it is taken off before
    // the primary is cleared.
    if (m_Party.reverse == 1) primary.ClearDestinationConnection();
    // Set before the clearing, because the id lives on in the result. It is taken back below when
    // the primary is to be ended at once.
    if (primary.GetCallID() == resulting.GetCallID()) primary.SetRetainCTICall(1);
    primary.Cleared(1);
    int32_t endNow = 0;
    // The primary waits only while it is pending clearance and, off a VRU, only if the event named
    // a secondary call id. On a VRU a secondary id of -1 does not force the end.
    if (!primary.IsPendingClearedCall() || (!IsVRUPeripheral(m_Peripheral) && m_SecondaryOld.callID == -1)) {
        endNow = 1;
        if (primary.GetCallID() == resulting.GetCallID()) primary.SetRetainCTICall(0);
    }
    // Kind 4 counts the transfer in for the result's service. Kind 3 may follow it for a result
    // that is not connected and has no service, and is then the last kind recorded.
    CSTASetNewTransaction(resulting, 4, 0);
    if (m_LocalConnectionInfo != CS_CONNECT && resulting.PeekServicePeripheralNumber() == -1)
        CSTASetNewTransaction(resulting, 3, 0);
    return endNow;
}

// In most branches the old destination is cleared, the new state applied and a blind destination
// written last, so that the state change cannot leave the former agent there.
void CSTATransferred::SetResultingState() {
    Call& resulting = *m_Resulting;
    const XferConnection r(m_Party.connection);
    const char* extension = m_TransferredExtension.c_str();
    switch (m_LocalConnectionInfo) {
        case CS_ALERTING:
            CallTermination::DestinationConnectionCleared(resulting, 0, 0);
            if (XferIPClient(*m_Peripheral) && resulting.GetState() == CS_ALERTING) {
                // Already alerting: the alerting again is a diversion, not a new offer.
                resulting.SetDivertedWithAlerting();
                resulting.SetAlerting(&r, extension, m_LineHandle, m_LineType, m_SkillGroup, 0);
                resulting.ClearDivertedWithAlerting();
            } else {
                resulting.SetAlerting(&r, extension, m_LineHandle, m_LineType, m_SkillGroup, 0);
            }
            XferBlindDestination(resulting, m_Party.connection.callID, CS_ALERTING);
            return;
        case CS_CONNECT:
            ConnectedRule();
            return;
        case CS_QUEUED: {
            // Read before the destination is cleared, so the later test sees the state that the
            // call had when the event arrived.
            const int32_t state = resulting.GetState();
            // A call that is connected, held or has a destination with a real call id is past
            // queueing and is left as it is.
            if (state == CS_CONNECT || state == CS_HOLD ||
                resulting.GetDestinationConnection().GetCallID() != -1)
                return;
            CallTermination::DestinationConnectionCleared(resulting, 0, 0);
            // A call already in the queue is not queued a second time; only its destination is
            // reset.
            if (state != CS_QUEUED) resulting.SetQueued(&r, m_SkillGroup, 0, 0, 0);
            XferBlindDestination(resulting, m_Party.connection.callID, CS_QUEUED);
            return;
        }
        default: {
            CallTermination::DestinationConnectionCleared(resulting, 0, 0);
            // A trunk, either as the transferred device or as the secondary's outbound trunk,
            // means that the call goes on outside, so it takes the reported state. Without one it
            // is set to null.
            const bool trunkKnown = IsTrunkDevice(m_Transferred) ||
                                    (m_Secondary != nullptr && m_Secondary->GetOutboundTrunkNumber() != -1);
            if (!trunkKnown)
                resulting.SetNull();
            else
                CSTASetCallStateFromConnectionState(m_Party.connection, resulting, m_LocalConnectionInfo);
            XferBlindDestination(resulting, m_Party.connection.callID, m_LocalConnectionInfo);
            return;
        }
    }
}

// Connects the result to the agent or device transferred to, after dropping a destination that
// does not belong there and moving the agent's line.
void CSTATransferred::ConnectedRule() {
    Call& resulting = *m_Resulting;
    Agent* agent = CSTAAgentOfExtension(*m_Peripheral, m_TransferredExtension.c_str());
    // The line is moved only for an agent at the transferred extension who is not the staying
    // party, on a call without shadow call data.
    const bool reworks = agent != nullptr && resulting.GetShadowCallData() == nullptr &&
                         m_TransferredExtension != m_Party.agentExtension;
    // Without a primary off a VRU, the result keeps its state and connections, and at most the
    // agent's line moves to the secondary's destination.
    if (m_Primary == nullptr && !IsVRUPeripheral(m_Peripheral)) {
        if (reworks && m_Secondary != nullptr)
            ReworkTalkingMode(*agent, XferRecordOf(m_Secondary->GetDestinationConnection()));
        return;
    }
    // The destination party leaves: the staying line's call id while the primary's destination stays.
    const int32_t dropCallID = m_Party.reverse == 1 ? m_SecondaryOld.callID : 0;
    // Nothing is dropped when the primary's source stays and both calls end at the same agent,
    // since that destination is still right.
    const bool dropsAtAll = m_Party.reverse == 1 || m_Party.sameDestinationAgent == 0;
    if (agent != nullptr) {
        const std::string number = agent->GetPeripheralNumber();
        const char* destinationAgent = resulting.GetDestinationAgentID();
        // If the result still names agent A77 and B88 is the agent transferred to, the destination
        // is dropped. If it names B88 already, it is kept.
        if (!number.empty() && destinationAgent != nullptr && destinationAgent[0] != '\0' &&
            number != destinationAgent && dropsAtAll)
            CallTermination::DestinationConnectionCleared(resulting, 0, dropCallID);
        if (reworks) ReworkTalkingMode(*agent, m_First);
    } else if (dropsAtAll) {
        CallTermination::DestinationConnectionCleared(resulting, 0, dropCallID);
    }
    const char* extension = m_TransferredExtension.c_str();
    // A call on hold at the very extension it is transferred to is retrieved instead of being
    // connected anew.
    if (resulting.GetState() == CS_HOLD &&
        std::strcmp(resulting.GetDestinationConnection().GetDeviceID(), extension) == 0) {
        resulting.SetRetrieved(&resulting.GetDestinationConnection(), extension, m_SkillGroup, m_LineHandle,
                               m_LineType);
        return;
    }
    // The first listed connection has the device the event reports; without a list the party's
    // connection has to serve.
    const CSTAConnectionRecord at = m_Connections.count > 0 ? m_First : m_Party.connection;
    resulting.SetConnected(&at, extension, m_SkillGroup, m_LineHandle, m_LineType, 0);
}

// Moves what the agent's line holds for the consultation call to the new connection, so
// m_Resulting must be set already. An agent without an instrument has no line to move.
void CSTATransferred::ReworkTalkingMode(Agent& agent, const CSTAConnectionRecord& connection) {
    AgentInstrument* instrument = agent.GetInstrument();
    if (instrument == nullptr) return;
    const AgentConnectionID consult(m_SecondaryOld.callID, m_SecondaryOld.deviceID,
                                    m_SecondaryOld.deviceIDType);
    const AgentConnectionID now(connection.callID, connection.deviceID, connection.deviceIDType);
    instrument->TransferLineResources(consult, now, m_SkillGroup, m_LineHandle, m_LineType,
                                      m_Resulting->GetServiceSkillTargetID());
    // These client types need the agent's state brought in line, and this happens after the line
    // has its new connection.
    const int32_t client = m_Peripheral->GetClientType();
    if (client == 30 || client == 50 || client == 51 || client == 52 || client == 54)
        PeripheralAgents::Of(*m_Peripheral).SyncAgentState(agent, 0);
}

// The caller's trunk follows the call to the result. Client types 51, 52 and 54 do not come here.
void CSTATransferred::AssignTrunk() {
    Peripheral& peripheral = *m_Peripheral;
    Call& resulting = *m_Resulting;
    int32_t number = -1;
    // The primary's trunk number decides whenever there is a primary, even if it is -1; the
    // transferring device is asked only without one.
    if (m_Primary != nullptr)
        number = m_Primary->GetTrunkNumber();
    else if (IsDeviceIDProvided(m_Transferring) &&
             (IsTrunkDevice(m_Transferring) || IsTrunkGroupDevice(m_Transferring)))
        number = CSTATrunkNumberFromDevice(m_Transferring);
    if (number == -1) {
        resulting.SetTrunk(nullptr, 0);
        return;
    }
    Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(number);
    // An unconfigured trunk leaves the result's trunk as it was, unlike number -1, which removes
    // it. The trace is left out for client type 30.
    if (trunk == nullptr) {
        if (peripheral.GetClientType() != 30)
            LNQTraceMessage(
                "AddActiveCall assignment with non-configured trunk (peripheral: %d, trunk: %d, call ID: "
                "%d).",
                peripheral.GetPeripheralID(), number, resulting.GetCallID());
        return;
    }
    // Set only when the number differs, so a result already on trunk 12 is not given trunk 12
    // again.
    if (resulting.GetTrunkNumber() != number) resulting.SetTrunk(trunk, 0);
}

// Frees the transferring agent from the consultation leg that BuildParty saved. Nothing happens
// when no agent is found at the transferring extension.
void CSTATransferred::ReleaseTransferringLines() {
    Agent* agent = CSTAAgentOfExtension(*m_Peripheral, m_TransferringExtension.c_str());
    if (agent == nullptr) return;
    const CSTAConnectionRecord& t = m_Party.transferringConnection;
    // Without a secondary the saved leg has id -1 and no device, which is passed on as a default
    // connection id.
    const AgentConnectionID id = (t.callID == -1 && t.deviceID[0] == '\0')
                                     ? AgentConnectionID()
                                     : AgentConnectionID(t.callID, t.deviceID, t.deviceIDType);
    if (AgentInstrument* instrument = agent->GetInstrument()) instrument->ReleaseShadowCTIConnection(id);
    agent->RemoveCallReference(id, false);
}

// Marks the calls of a network or blind consultation as having had their transfer event, then
// sends the event to the clients.
void CSTATransferred::RelayToCTI() {
    Call& resulting = *m_Resulting;
    if (m_Primary != nullptr) {
        // The marks are set before the message goes out, on the result and the primary alike.
        if (resulting.IsBlindConsult()) {
            resulting.SetQtfTransferFiredForNBT(1);
            m_Primary->SetQtfTransferFiredForNBT(1);
        }
        Call* consultation = m_Primary->GetConsultationCall();
        // A blind consultation that hangs on the primary is marked too, as it can be another call
        // than the result.
        if (consultation != nullptr && consultation->IsBlindConsult()) {
            consultation->SetQtfTransferFiredForNBT(1);
            if (XferTraceNCT())
                LNQTraceMessage(
                    "CSTATransferredEvent - Sending Transferred event for NBT, CallID(SecOld-0x%x)=%ld, "
                    "CallID(PriOld-0x%x)=%ld",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(consultation)),
                    static_cast<long>(consultation->GetCallID()),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_Primary)),
                    static_cast<long>(m_Primary->GetCallID()));
        } else if (XferTraceNCT()) {
            LNQTraceMessage(
                "CSTATransferredEvent - Sending CTI Transferred event for CallID(PriOld-0x%x)=%ld",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_Primary)),
                static_cast<long>(m_Primary->GetCallID()));
        }
    }
    if (resulting.IsNetworkConsult()) {
        resulting.SetQtfTransferFiredForNCT(1);
        if (m_Primary != nullptr) m_Primary->SetQtfTransferFiredForNCT(1);
    }
    // The order is fixed for the receiver: line handle, line type, skill group and its skill
    // target, which is -1 when the group is -1.
    const int32_t arguments[4] = {m_LineHandle, m_LineType, m_SkillGroup,
                                  XferSkillTarget(*m_Peripheral, m_SkillGroup)};
    // Sends the event image as received, together with the first listed connection and the
    // resulting call.
    SendCTICSTAMessage(&m_First, 4, arguments, *m_Event.image, &resulting, nullptr, "");
}

// Needs the primary and the result. If 205 ends while the result is also 205, the second argument
// is 0 instead of 1, because the id is still in use.
void CSTATransferred::EndPrimary(int32_t endNow) {
    Call& primary = *m_Primary;
    const bool sameID = primary.GetCallID() == m_Resulting->GetCallID();
    if (endNow == 1)
        primary.EndCall(0, sameID ? 0 : 1);
    else
        primary.SetCTITerminationHint(sameID ? 2 : 0);
}
