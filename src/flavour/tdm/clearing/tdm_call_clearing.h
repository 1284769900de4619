// The end of a connection and of a whole call in qvo-tdm: a conference loses a party (two parties left
// collapse by the TDM table of cases, with the dummy-party cases first and the dot rule of the DMS100 and
// generic-27 peripherals), a call ends by the TDM form of EndCall (which may keep a call it does not
// finish and only release its trunk), and the conference helpers of the transferred and conferenced
// handlers. TdmCallTermination is the CallEnding provider of qvo-tdm. Main thread only.
#pragma once

#include <cstdint>

#include "model/call/data/connection_id.h"
#include "model/call/termination/call_termination.h"

class Call;
class Peripheral;

// The connection `cleared` of `call` clears; `other` is the call whose connection it was (or none) → 0
// when the call goes on as a conference, else the result of the call's clearing.
int32_t TdmConnectionCleared(Call& call, const ConnectionIDObj& cleared, Call* other);

// A party call of a collapsed conference is an ordinary active call again (a dummy party call is cleared).
void TdmReactivatePartyCall(Call& party);

// Ends a stale or dead call: marked failed when asked, the CTI termination hint (6 unless `keepHint`),
// the whole-call clear; a call the clear finishes is terminated when `finish` is set; with `finish` 0 a
// call the clear kept only gives up its trunk (its number kept in the call).
void TdmEndCall(Call& call, int32_t markFailed, int32_t keepHint, int32_t finish, int32_t releasePorts);

// Which connection of a call a comparison takes.
enum class ConferenceSide { kSource, kDestination };

// The first party call of the conference controller whose `partySide` connection is the same device as
// the primary call's `primarySide` connection; none without a primary call or controller.
Call* CheckForDeviceInConference(Call* primary, ConferenceSide primarySide, Call* controller,
                                 ConferenceSide partySide);

// A transfer on a peripheral that keeps one call id per conference (RulesForConferencedCallIDs 2): the
// conference lists of the transferring and consultation calls come together on one controller, which
// takes the listed parties (`count` connections) not yet present; the transferring device (`device`, an
// agent extension; none: the transferring call's destination) leaves the conference, and on an ATT
// peripheral (client type 1 or 12) a dummy party call of that connection is cleared too. The conference
// call keeps the call id it had.
void CSTATransferConferencedParties(Peripheral& peripheral, Call* transferring, Call* consult,
                                    const CSTAConnectionRecord* parties, int32_t count, const char* device);

// New line data of a connection (TDM only): the source connection (`source` not 0) or the destination
// takes line handle `handle` (0 to 10) and line type `type` (0, 1, 2 or 4 to 9); other values change
// nothing. Traced with the CSTA call-event display, the default trace or the calls bit.
void ReclassifyLineInfo(Call& call, int32_t handle, int32_t type, int32_t source);

// A supervisor's intercept (`code` 24) of the conference of `controller`: the party whose connection is
// `intercepted` counts it (element 68) at its call's destination agent on the skill group of the
// destination line, and with exactly three parties every conference party call (type 15) whose source is
// that device becomes an intercept call (type 24) and counts it the same way. A count in a priority
// sub-group counts in its base group too. Any other code, or a call that is no conference controller,
// changes nothing.
void CountConferenceOnAgentSkillGroups(Call& controller, int32_t code,
                                       const CSTAConnectionRecord& intercepted);

// New line data of the call's source connection (line handle `handle`, line type `type`): the agent of the
// source's extension moves the call to that line with the skill group (by the agent's line when -1) and
// the skill target id of service `service` (peripheral number), the connection is reclassified, and the
// agent's state is traced as talking. A source without a line, or already on that line and line type, is
// left alone → whether the line data changed.
bool CSTAReworkLineHandle(Peripheral* peripheral, Call* call, int32_t handle, int32_t type,
                          int32_t skillGroup, int32_t service);

// The CTI clients hear one call-terminated event for every call of the peripheral `peripheralID` (the
// common event; traced with the CTI message trace). Nothing for a peripheral id the node does not know.
void TdmSendCTITerminateAllCalls(int32_t peripheralID);

// Installs the TDM all-calls event in the peripheral's call tables; their other services stay those
// installed before (the routing client's).
void InstallTdmCallListServices();

class TdmCallTermination : public CallTermination {
  public:
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call* partyCall) override {
        TdmConnectionCleared(call, cleared, partyCall);
    }
    void EndCall(Call& call, int32_t markFailed, int32_t keepNotify) override {
        TdmEndCall(call, markFailed, keepNotify, 1, 1);
    }
    void ReportRONATCDCut(Call& call) override;
};
