#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_transferred.h"
#include "events/dispatch/csta_event_body.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/connection/tdm_connection_support.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/connection_id.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"

namespace tdm_conference_transfer_local {

bool IsATT(int32_t clientType) {
    return clientType == 1 || clientType == 12;
}

bool DisplayCallEvents() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetDisplayCSTACallEventMsg() != 0;
}

// The call takes the trunk of `from` without counting it again.
void TakeTrunkOf(Peripheral& peripheral, Call& call, const Call& from) {
    const int32_t number = from.GetTrunkNumber();
    if (number == -1 || call.GetTrunkNumber() == number) return;
    if (Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(number)) call.SetTrunk(trunk, 0);
}

void StoreCallReference(Call* call, const std::string& reference) {
    if (call != nullptr && !reference.empty()) call->SetSCT_CallReferenceID(reference.c_str());
}

// The conferenced event with the ACD's skill-group key and line, the party list repair of client type 29
// and the ATT steps (the SCT call reference id in every party call, the primary's trunk).
class TdmConferenced : public CSTAConferenced {
  public:
    TdmConferenced(const CstaEventContext& event, const TdmCstaEvent& tdm)
        : CSTAConferenced(event), m_ClientType(tdm.clientType), m_Reference(tdm.values.callReferenceID) {
        m_SkillGroup = tdm.values.skillGroup;
        m_Line = tdm.values.lineHandle;
        m_LineType = tdm.values.lineType;
    }

  protected:
    void CallsFound(Call* primary, Call& secondary) override {
        if (m_ClientType != 29 || m_Connections.count <= 0) return;
        m_Repaired.clear();
        for (int32_t i = 0; i < m_Connections.count; ++i) {
            CSTAConnectionRecord entry = m_Connections.Connection(i);
            if (entry.callID < 0) {
                const int32_t repaired = TdmRepairedPartyCallID(
                    entry.callID, entry.deviceID, m_PrimaryOld.deviceID,
                    primary != nullptr ? primary->GetCallID() : -1, secondary.GetCallID());
                LNQTraceMessage(
                    "CSTAConferencedEvent - ERROR!!! Invalid Call id (%d) in party list replacing with "
                    "Call ID %d",
                    entry.callID, repaired);
                entry.callID = repaired;
            }
            m_Repaired.push_back(entry);
        }
    }
    CSTAConnectionRecord PartyConnection(int32_t index) const override {
        if (index >= 0 && static_cast<size_t>(index) < m_Repaired.size()) return m_Repaired[index];
        return CSTAConferenced::PartyConnection(index);
    }
    void ConferenceBuilt(Call* primary, Call& secondary) override {
        if (!IsATT(m_ClientType)) return;
        StoreCallReference(primary, m_Reference);
        StoreCallReference(&secondary, m_Reference);
        Call* controller = secondary.GetConferenceControllerCall();
        if (controller == nullptr && primary != nullptr) controller = primary->GetConferenceControllerCall();
        if (controller != nullptr) {
            for (ConferenceParty* party = controller->FirstConferenceParty(); party != nullptr;
                 party = controller->NextConferenceParty(party))
                StoreCallReference(party->GetCall(), m_Reference);
        }
        if (primary != nullptr) TakeTrunkOf(*m_Peripheral, secondary, *primary);
    }
    const char* ConnectedExtension(Call* primary, Call& secondary) const override {
        if (IsATT(m_ClientType) && primary != nullptr && !m_ControllerExtension.empty()) {
            const char* primaryAgent = primary->GetDestinationAgentExtension();
            const char* newAgent = secondary.GetDestinationAgentExtension();
            if (primaryAgent != nullptr && newAgent != nullptr && std::strcmp(primaryAgent, newAgent) == 0 &&
                m_ControllerExtension == primaryAgent)
                return m_ControllerExtension.c_str();
        }
        return CSTAConferenced::ConnectedExtension(primary, secondary);
    }
    // On a peripheral that keeps one call id per conference (RulesForConferencedCallIDs 2) the line the
    // controller gives up is the one of the conference's party on the controller's device: the party call
    // of the conference (the secondary when it is the conference controller call, else the conference of
    // the secondary or of the primary) whose source, else whose destination, is the device the controller
    // has in the primary call. Without a primary call, a conference or such a party every line keeps its
    // call.
    void DropControllerCallReference(Agent& agent, Call* primary, Call& secondary) override {
        if (m_Peripheral->GetRulesForConferencedCallIDs() != 2) {
            CSTAConferenced::DropControllerCallReference(agent, primary, secondary);
            return;
        }
        Call* conference =
            secondary.IsConferenceControllerCall() ? &secondary : secondary.GetConferenceControllerCall();
        if (conference == nullptr && primary != nullptr) conference = primary->GetConferenceControllerCall();
        const char* primarySource = primary != nullptr ? primary->GetSourceAgentExtension() : nullptr;
        const ConferenceSide controllerSide = primarySource != nullptr && !m_ControllerExtension.empty() &&
                                                      m_ControllerExtension == primarySource
                                                  ? ConferenceSide::kSource
                                                  : ConferenceSide::kDestination;
        ConferenceSide side = ConferenceSide::kSource;
        Call* party = CheckForDeviceInConference(primary, controllerSide, conference, side);
        if (party == nullptr && primary != nullptr && conference != nullptr) {
            side = ConferenceSide::kDestination;
            party = CheckForDeviceInConference(primary, controllerSide, conference, side);
        }
        if (party == nullptr) return;
        const CallConnection& held = side == ConferenceSide::kSource ? party->GetSourceConnection()
                                                                     : party->GetDestinationConnection();
        agent.RemoveCallReference(
            AgentConnectionID(held.GetCallID(), held.GetDeviceID(), held.GetDeviceIDType()), false);
    }
    // A priority sub-skill-group's count is its base skill group's count as well.
    void CountAgentSkillGroup(const std::string& agentID, int32_t skillGroup, int32_t element) override {
        CSTAConferenced::CountAgentSkillGroup(agentID, skillGroup, element);
        if (tdm_priority::CarriesPriority(skillGroup))
            GetCallStatistics().AddToAgentSkillGroupElement(*m_Peripheral, agentID.c_str(),
                                                            tdm_priority::BaseNumber(skillGroup), element, 1);
    }

  private:
    int32_t m_ClientType;
    std::string m_Reference;
    std::vector<CSTAConnectionRecord> m_Repaired;
};

// The transferred event with the ACD's skill-group key and line, the queued forcing of client type 52, the
// Aspect rule for the primary's service, the primary's source device as the party's agent, the ATT SCT call
// reference id, and the conference parties moved by the TDM rule.
class TdmTransferred : public CSTATransferred {
  public:
    TdmTransferred(const CstaEventContext& event, const TdmCstaEvent& tdm)
        : CSTATransferred(event), m_Tdm(tdm) {}

  protected:
    void ReadPrivateValues() override {
        const AcdWorkingValues& values = m_Tdm.values;
        m_SkillGroup = values.skillGroup;
        m_LineHandle = values.lineHandle;
        m_LineType = values.lineType;
        // Only the generic private data names a new service.
        m_SourceTarget = m_Tdm.interpretation == AcdInterpretation::kPD ? values.service : -1;
        if (m_Tdm.clientType == 13) {
            m_LineHandle = -1;
            m_LineType = 3;
        }
    }
    void ForceQueuedSecondary() override {
        if (m_Tdm.clientType != 52 || m_Secondary->GetState() != CS_QUEUED ||
            m_LocalConnectionInfo == CS_QUEUED)
            return;
        if (DisplayCallEvents())
            LNQTraceMessage(
                " CSTATransferredEvent - (ZRD)Secondary call is QUEUED - forcing LocalConnectionInfo to "
                "CS_QUEUED");
        m_LocalConnectionInfo = CS_QUEUED;
    }
    bool AssignsPrimaryService() const override {
        return m_Tdm.clientType != 4 || (m_LocalConnectionInfo != 0 && m_LocalConnectionInfo != CS_QUEUED);
    }
    std::string PartyExtension(const Call& primary, const CallConnection& staying) const override {
        std::string extension = CSTATransferred::PartyExtension(primary, staying);
        // The primary's source without an agent extension is named by its device (not a dynamic one).
        if (!extension.empty() || &staying != &primary.GetSourceConnection() ||
            staying.GetDeviceIDType() == 1 || staying.GetDeviceID() == nullptr)
            return extension;
        extension = staying.GetDeviceID();
        if (!extension.empty() && DisplayCallEvents())
            LNQTraceMessage(
                "CSTATransferredEvent - Primary call(%d), source agent ext is null, using source device(%s) ",
                primary.GetCallID(), extension.c_str());
        return extension;
    }
    std::string SecondarySourceExtension(const Call& secondary) const override {
        std::string extension = CSTATransferred::SecondarySourceExtension(secondary);
        // The secondary's source without an agent extension is named by its device (not a dynamic one).
        const CallConnection& source = secondary.GetSourceConnection();
        if (!extension.empty() || source.GetDeviceIDType() == 1 || source.GetDeviceID() == nullptr)
            return extension;
        extension = source.GetDeviceID();
        if (!extension.empty() && DisplayCallEvents())
            LNQTraceMessage(
                "CSTATransferredEvent - Secondary call(%d), source agent ext is null, using source "
                "device(%s) ",
                secondary.GetCallID(), extension.c_str());
        return extension;
    }
    void ResultingChosen(Call& resulting) override {
        if (m_Tdm.clientType == 12 && !m_Tdm.values.callReferenceID.empty())
            resulting.SetSCT_CallReferenceID(m_Tdm.values.callReferenceID.c_str());
        // The transfer the KQ completed as a blind transfer has arrived.
        resulting.ClearTPBlindTransferCompoundRequest();
        if (m_Primary != nullptr) m_Primary->ClearTPBlindTransferCompoundRequest();
    }
    void SecondaryReclassified(int32_t secondaryID, int32_t partyID) override {
        if (DisplayCallEvents())
            LNQTraceMessage("ReclassifyCallID=(SecID=%d, PartyID=%d)", secondaryID, partyID);
    }
    void MoveConferenceParties(Call& resulting, const CSTAConnectionRecord* parties, int32_t count) override {
        CSTATransferConferencedParties(*m_Peripheral, m_Primary, &resulting, parties, count,
                                       m_TransferringExtension.c_str());
    }

  private:
    const TdmCstaEvent& m_Tdm;
};

}  // namespace tdm_conference_transfer_local

using namespace tdm_conference_transfer_local;

int32_t TdmRepairedPartyCallID(int32_t entryCallID, const char* entryDevice, const char* primaryOldDevice,
                               int32_t primaryCallID, int32_t secondaryCallID) {
    if (entryCallID >= 0) return entryCallID;
    if (primaryCallID >= 0 && entryDevice != nullptr && primaryOldDevice != nullptr &&
        std::strcmp(entryDevice, primaryOldDevice) == 0)
        return primaryCallID;
    return secondaryCallID;
}

void TdmConferencedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(tdm.clientType)) {
        common.Handle(event);
        return;
    }
    TdmConferenced conferenced(event, tdm);
    conferenced.run();
}

void TdmTransferredEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(tdm.clientType)) {
        common.Handle(event);
        return;
    }
    TdmTransferred transferred(event, tdm);
    transferred.run();
}
