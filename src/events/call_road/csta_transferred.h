// The transferred event: a transferring party joined its held (primary) call and its consultation
// (secondary) call and left, so that the other parties go on in one resulting call. CSTATransferred is the
// command object the dispatcher builds on its stack for one event, runs once and destroys: it finds the two
// calls, works out the party that stays, reclassifies the secondary call or creates the resulting call,
// moves call data and conference members to it, ends the primary call with the announced or blind cause,
// sets the resulting call's state from the local connection state, releases the transferring agent's lines
// and relays the event to the CTI clients with four arguments. Main thread only; nothing outlives the event.
#pragma once

#include <cstdint>
#include <string>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "messages/peripheral/csta/csta_private_data.h"

class Agent;
class Call;
class CallConnection;
class Peripheral;

// Event causes a transfer leaves on the primary call.
inline constexpr int32_t kEventCauseAnnouncedTransfer = 1029;  // EC_DBCD_ANNOUNCED_TRANSFER
inline constexpr int32_t kEventCauseBlindTransfer = 1028;      // EC_DBCD_BLIND_TRANSFER

// The party that stays on the resulting call, built for one event.
struct TransferParty {
    std::string agentExtension;
    CSTAConnectionRecord connection;  // with the call id of the first transferred connection
    int32_t skillGroup = -1;
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    CSTAConnectionRecord transferringConnection;  // the secondary call's connection at the transferring agent
    int32_t reverse = 0;                          // 1 while the staying party is the primary's destination
    int32_t sameDestinationAgent = 0;
};

class CSTATransferred {
  public:
    // The dispatcher's prepared event (peripheral found, header checked).
    explicit CSTATransferred(const CstaEventContext& event);
    virtual ~CSTATransferred() = default;
    void run();

    // What the last run worked out (tests read it).
    Call* Resulting() const { return m_Resulting; }
    int32_t Created() const { return m_Created; }
    const TransferParty& Party() const { return m_Party; }
    int32_t LocalConnectionInfo() const { return m_LocalConnectionInfo; }

  protected:
    // A flavour's steps (the defaults are the common form's). The line handle, line type, skill group
    // and new service of the private data (m_LineHandle, m_LineType, m_SkillGroup, m_SourceTarget).
    virtual void ReadPrivateValues();
    // The secondary call was found: its queued state may override the local connection state.
    virtual void ForceQueuedSecondary();
    // Whether a secondary call without a service takes the primary's (with the QTF's setting on).
    virtual bool AssignsPrimaryService() const { return true; }
    // The agent extension of the primary call's party that stays.
    virtual std::string PartyExtension(const Call& primary, const CallConnection& staying) const;
    // The agent extension of the secondary call's source, which the transferring device is matched with.
    virtual std::string SecondarySourceExtension(const Call& secondary) const;
    // The resulting call is chosen (found, reclassified or made).
    virtual void ResultingChosen(Call& /*resulting*/) {}
    // The secondary call took the transferred-to party's call id (the common form says nothing of it).
    virtual void SecondaryReclassified(int32_t /*secondaryID*/, int32_t /*partyID*/) {}
    // The conference parties of the two calls move to the resulting call.
    virtual void MoveConferenceParties(Call& resulting, const CSTAConnectionRecord* parties, int32_t count);

  private:
    bool FindCalls();
    // A primary call in a conference: the party call whose destination is the transferring extension.
    void PickConferencedPrimary();
    void BuildParty();
    void ReclassifySecondary();
    bool CreateResulting();
    void SetUpResulting();
    // The open routing dialogue of a route-pending call: its pending request names the resulting call (the
    // party's call id); one of the primary call moves to the resulting call with the route-pending mark.
    void MoveOpenDialogue();
    int32_t FinishPrimary();
    void SetResultingState();
    void ConnectedRule();
    // The transferred agent's line takes the call from the secondary call's old connection to `connection`
    // (its talking membership follows the line type); IP and multichannel peripherals send its state again.
    void ReworkTalkingMode(Agent& agent, const CSTAConnectionRecord& connection);
    void ReleaseTransferringLines();
    // The resulting call's trunk: the primary call's, else the transferring trunk's; none without either.
    void AssignTrunk();
    void RelayToCTI();
    void EndPrimary(int32_t endNow);

  protected:
    const CstaEventContext& m_Event;
    CSTATransferredEvent_PD m_PrivateData;
    Peripheral* m_Peripheral;
    CSTAConnectionRecord m_PrimaryOld;
    CSTAConnectionRecord m_SecondaryOld;
    CSTAExtendedDevice m_Transferring;
    CSTAExtendedDevice m_Transferred;
    ConnectionList m_Connections;
    CSTAConnectionRecord m_First;  // entry 0 of the transferred connections (call id -1 without one)
    int32_t m_LocalConnectionInfo = 0;
    std::string m_TransferringExtension;
    std::string m_TransferredExtension;
    int32_t m_LineHandle = -1;
    int32_t m_LineType = 3;
    int32_t m_SkillGroup = -1;
    int32_t m_SourceTarget = -1;
    Call* m_Primary = nullptr;
    Call* m_Secondary = nullptr;
    Call* m_Resulting = nullptr;
    int32_t m_Created = 0;
    TransferParty m_Party;
};

// The transferred extension as the resulting call's instrument port number, read as the conferenced event
// reads an added party's: a signed integer of automatic base (0 for a text that is no number); -1 for an
// empty text or a value outside -2147483647 to 2147483646.
int32_t TransferredInstrumentPortNumber(const char* extension);

// The elements a new transaction of a call counts in: of its service, its route, and the destination agent's
// membership of the call's destination skill group.
inline constexpr int32_t kServiceTransferredInElement = 38;
inline constexpr int32_t kServiceTransferredOutElement = 39;
inline constexpr int32_t kServiceBlindTransferredOutElement = 60;
inline constexpr int32_t kRouteBlindTransferredOutElement = 29;
inline constexpr int32_t kAgentTransferredOutElement = 46;     // m_TransferredOutCallsToHalf
inline constexpr int32_t kAgentNetTransferredOutElement = 77;  // m_NetTransferredOutCallsToHalf

// What a new transaction of a call counts; every kind is stored. Kinds 2 and 3 mark the call transferred in.
// Kind 4 marks it transferred in and counts its service's transferred-in calls (the service of its shadow
// call data when it has none). Kind 5 marks it transferred out, counts the service's transferred-out calls,
// with flag 1 also the blind ones of the service and of the route, and the transferred-out calls (network
// ones when its consultation call is a network consult) of the membership of its destination agent, when
// the peripheral knows that agent.
void CSTASetNewTransaction(Call& call, int32_t kind, int32_t flag);
