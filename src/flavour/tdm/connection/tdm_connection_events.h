// The connection events of qvo-tdm: a call answered (established), a device that dials (originated), a
// call queued, a device off hook (service initiated), a call held and retrieved, a conference and a
// transfer. Each keeps the course of the common handler and adds what the ACD's private data (read by
// the peripheral's client type) gives: the skill-group key with its priority, the line, the trunk made of
// an ATT trunk group and trunk number, the answer delay, the non-monitored mark, the SCT call reference
// id. The IP and call-manager client types (30, 51, 52, 54) keep the common handling. Main thread only;
// nothing is kept between events.
#pragma once

#include <cstdint>

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

class Call;

// Line type → peripheral call type of a call made by an established, originated or service-initiated
// event: 0 or 8 an ACD call (1), 1 or 7 an agent's outbound call (8), 2 an inside call (10), 9 a
// supervisor's monitor call (21), any other 6; true for the last three (an internal call).
int32_t TdmConnectionCallType(int32_t lineType, bool* internal);

// The trunk an established event gives a call: the calling device's trunk, else (both numbers given)
// the ATT trunk key of the trunk group number and trunk number.
int32_t TdmEstablishedTrunk(int32_t callingTrunk, const AcdWorkingValues& values);

// The trunk number and trunk group the CTI clients hear of: a trunk of 1 or more split again, else the
// ATT record's numbers as they came (-1 when absent).
void TdmRelayTrunk(int32_t trunk, const AcdWorkingValues& values, int32_t* number, int32_t* group);

// The client type 29 repair of a conference party entry with a negative call id: the primary call's id
// when the entry names the primary old connection's device and the primary call has an id of 0 or more,
// else the secondary call's id. → the call id the entry keeps.
int32_t TdmRepairedPartyCallID(int32_t entryCallID, const char* entryDevice, const char* primaryOldDevice,
                               int32_t primaryCallID, int32_t secondaryCallID);

void TdmEstablishedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmHeldEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmRetrievedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmConferencedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmTransferredEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmOriginatedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmQueuedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmServiceInitiatedEvent(TdmCstaEvent& event, CstaEventHandlers& common);
