// The conferenced event: a conference controller joined a held (primary) call and a consultation
// (secondary) call into one conference. CSTAConferenced is the command object the dispatcher builds on its
// stack for one event, runs once and destroys: it finds or creates the two calls, builds the conference on
// a conference controller call, aligns the controller's device id on multiline devices, sets the state of
// the added party, counts supervisor barge-ins, marks supervisor assist and emergency calls and relays the
// event to the CTI clients with five arguments. Main thread only; nothing outlives the event.
#pragma once

#include <cstdint>
#include <string>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/csta_private_data.h"

class Agent;
class Call;
class ConnectionIDObj;
class Peripheral;

// The LNQ event of a conference call the model did not know: peripheral id, call id, "Primary" or
// "Secondary".
inline constexpr uint32_t kEventConferencedCallNotFound = 0x61080058;

class CSTAConferenced {
  public:
    // The dispatcher's prepared event (peripheral found, header checked).
    explicit CSTAConferenced(const CstaEventContext& event);
    virtual ~CSTAConferenced() = default;
    void run();
    // Aligns the controller's device id between the two calls by the resulting call id.
    void UpdateForMultilineDevices(Call* primary, Call* secondary, int32_t resultingCallID);

    // The TVL form (qvo-tvl, the default) sends the call service information of a pre-call to the central
    // controller and aligns the controller's device id on multiline devices; the TDM form (qvo-tdm, whose
    // program entry turns it off) does neither.
    static void SetTVLForm(bool on);
    static bool TVLForm();

    // What the last run worked out (tests read it).
    int32_t Created() const { return m_Created; }
    int32_t NumberOfParties() const { return m_Parties; }

  protected:
    // A flavour's steps (the defaults are the common form's). The primary (none when unknown) and the
    // secondary call are known: the party list may be read differently from here on.
    virtual void CallsFound(Call* /*primary*/, Call& /*secondary*/) {}
    // Entry `index` of the event's conference party list.
    virtual CSTAConnectionRecord PartyConnection(int32_t index) const;
    // The conference is built (the primary's context is in the secondary call), its state not yet set.
    virtual void ConferenceBuilt(Call* /*primary*/, Call& /*secondary*/) {}
    // The extension a connected added party is connected (or retrieved) with: the added party's.
    virtual const char* ConnectedExtension(Call* primary, Call& secondary) const;
    // One barge-in count (`element` plus 1) of an agent in the skill group of `skillGroup`.
    virtual void CountAgentSkillGroup(const std::string& agentID, int32_t skillGroup, int32_t element);
    // The controller agent's line that leaves with the conference drops its call reference: the line of
    // the secondary's source connection when there is no primary call or that connection is on the device
    // of a party of the primary call, else the line of the secondary's destination when that one is.
    virtual void DropControllerCallReference(Agent& agent, Call* primary, Call& secondary);

    // The skill group, line handle and line type of the added party (of the generic private data; a
    // flavour that reads its own private data sets them before run).
    int32_t m_SkillGroup = -1;
    int32_t m_Line = -1;
    int32_t m_LineType = 3;

  private:
    int32_t BuildConference(Call& primary, Call& secondary);
    void ReplaceGhost(Call& controller, Call& secondary);
    void SetAddedPartyState(Call* primary, Call& secondary);
    void CountBargeIn(Call& secondary);
    void ReleaseControllerLines(Call* primary, Call& secondary);
    void TakeControllerDevice(Call& call);
    void ApplyControllerDevice(Call* call, int32_t resultingCallID);

  protected:
    const CstaEventContext& m_Event;
    CSTAConferencedEvent_PD m_PrivateData;
    Peripheral* m_Peripheral;
    CSTAConnectionRecord m_PrimaryOld;
    CSTAConnectionRecord m_SecondaryOld;
    CSTAExtendedDevice m_Controller;
    CSTAExtendedDevice m_AddedParty;
    ConnectionList m_Connections;
    CSTAConnectionRecord m_Resulting;
    int32_t m_LocalConnectionInfo = 0;
    int32_t m_Cause = 0;
    std::string m_ControllerExtension;
    std::string m_AddedPartyExtension;
    std::string m_ControllerAgent;             // agent id, empty for none
    std::string m_AddedPartyAgent;             // agent id, empty for none
    Agent* m_ControllerAgentObject = nullptr;  // the agent at the controller's extension, none without one
    std::string m_ControllerDevice;            // the controller's device id as aligned
    int32_t m_ControllerDeviceIDType = 0;
    int32_t m_Created = 0;
    int32_t m_Parties = 0;
};

// The call service information of a pre-call for the central controller (class 130, type 56): a 16-byte
// header {u16 peripheral id; u16 0; i32 pre-call invoke id of the secondary call; u16, u16 and u32 of the
// primary call's original routing-client call id}, no records.
inline constexpr uint8_t kCallServiceInfoIndClass = 130;
inline constexpr uint8_t kCallServiceInfoIndType = 56;
void BuildCallServiceInfoInd(int32_t peripheralID, int32_t preCallInvokeID, uint64_t origRCCallID,
                             uint8_t header[16]);
// Sends it to the central controller, traced under the handler's name when the default trace is on.
void SendCallServiceInfoInd(int32_t peripheralID, int32_t preCallInvokeID, uint64_t origRCCallID,
                            const char* handler);

// The instrument port number of an added-party extension: the text read as a signed 64-bit integer with
// automatic base; -1 for none or a value outside -2147483647 to 2147483646.
int32_t ConferencedInstrumentPortNumber(const char* extension);
