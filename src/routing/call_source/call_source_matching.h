// Call-source matching: the WLK side of an arriving IVR call (FindSourceofIVRCall), the IVR side of a call
// offered back to an agent (FindSourceofOfferedCall), the periodic time-out of waiting VRU components,
// and the KQ-wide list of IVR dialogue IDs. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "routing/call_source/vru_component_tables.h"

class Call;
class DialogID;
class PeripheralBase;
class QVOCtrlBlock;
class VRUComponent;

// Matches an IVR call to the WLK side that sent it, in this order: translation route, user-to-user data,
// label and calling number, then (fallback allowed) an agent's call on the peripherals of client type 51,
// 52 or 54. Returns the peripheral of the matched WLK side, or none; `tag` (may be null) receives the
// match's tag as the traces give it ("(TR MATCHING)", "(UUI DATA)", "(DN)", "(8)", ...; "" for none).
PeripheralBase* FindSourceofIVRCall(QVOCtrlBlock& block, const char* dn, const char* ani, Call* ivrCall,
                                    int32_t noFallback, const char* trText, std::string* tag = nullptr);

// FindSourceofIVRCall with the IVR call's own DN and ANI, fallback allowed.
PeripheralBase* FindSourceofIVRCallForCall(QVOCtrlBlock& block, Call* ivrCall, const char* trText,
                                           std::string* tag = nullptr);

// The pre-routed call's part of an offered call's matching (the pre-routed call subsystem's object).
struct PreRoutedCallKeys {
    int32_t agentSkillTargetID = -1;
    int32_t routerCallID = -1;
    Call* ivrCall = nullptr;  // cleared when its context goes to the offered call
};
// Gives the offered call the IVR context of its IVR side: the pre-routed call's own IVR call when calls
// are matched by method 0x2222, else the component found by agent and router call ID (status at the
// IVR). Returns the component used, or none; the handover may have deleted it (the call model deletes a
// component that links no call any more), so it only tells which one was used.
VRUComponent* FindSourceofOfferedCall(QVOCtrlBlock& block, PreRoutedCallKeys& preRouted, Call* offered,
                                      bool matchByMethod2222, std::string* tag = nullptr);

// The choice of an offered call's IVR side among the components found by agent skill target ID and by
// router call ID: the component (none when a list's chosen entry is null or nothing was found), the step
// and level of its trace, how it was mapped ("AGTSTID", "RTRCID", "AGTSTID and RTRCID"), whether the
// offered call becomes the active CTI call, and the tag (".<step> <how>", ".<step> none" for the
// "did not have" forms: steps 2, 4, 5, 6 and 7).
struct OfferedCallSource {
    VRUComponent* component = nullptr;
    const char* step = "";
    const char* level = "";
    const char* how = "";
    bool activeCTI = false;
    std::string tag;
};
OfferedCallSource ChooseOfferedCallSource(const VRUComponentArray& byAgent,
                                          const VRUComponentArray& byRouterCall);

// The periodic scan: lingering dialogue IDs go, then waiting components older than the pending
// pre-routed calls' time-out (seconds) are unfiled and deleted, oldest first, up to the first young or
// matched one; the calls a deleted component still holds end with it (as failed). Returns the number
// deleted.
int32_t MonitorVRUComponents(QVOCtrlBlock& block);

// ---- dialogue IDs ----
// The next ID: the counter plus one, 1 after 0x7FFFFFFE.
int32_t GetNextDialogID(QVOCtrlBlock& block);
DialogID* AddDialogID(QVOCtrlBlock& block, PeripheralBase* peripheral, int32_t dialogID,
                      int32_t replacedDialogID);
// Each removes and deletes every entry of that ID (nothing for -1); returns the number deleted.
int32_t DeleteDialogID(QVOCtrlBlock& block, int32_t dialogID);
int32_t DeleteReplacedDialogID(QVOCtrlBlock& block, int32_t replacedDialogID);
// Entries older than 3599 seconds.
int32_t DeleteLingeringDialog(QVOCtrlBlock& block);
// Entries of a peripheral that leaves the configuration (before it is deleted): no router message is
// handed to it afterwards.
int32_t DeletePeripheralDialogIDs(QVOCtrlBlock& block, const PeripheralBase* peripheral);
DialogID* FindDialogID(QVOCtrlBlock& block, int32_t dialogID);
DialogID* FindDialogIDByReplaced(QVOCtrlBlock& block, int32_t replacedDialogID);
void DeleteAllDialogIDs(QVOCtrlBlock& block);

// ---- routing-client choice ----
PeripheralBase* FindPeripheralRoutingClient(QVOCtrlBlock& block, const char* dn, const char* ani,
                                            int32_t trunkNumber);
PeripheralBase* FindPeripheralRoutingClientByLabel(QVOCtrlBlock& block, const char* label);

namespace call_source {
// The client types of the peripherals that can be routing clients: 51, 52 and 54.
inline bool IsRoutingClientType(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}
}  // namespace call_source

// ---- pre-call helpers ----
// "CI_CODE_REQUERY_ANSWER" ... "CI_CODE_REQUERY_ANSWERED" for 0 to 11, else "Unknown".
const char* GetCallInformationCodeName(int32_t code);
int32_t HasPreCallFlag1(uint32_t flags);
int32_t HasPreCallFlag2(uint32_t flags);
