// The QTF's private indications about call parties and agents in qvo-tdm: the call-party update of a
// restarted QTF (private type 13) in the TDM record form, the reassignment of an agent's skill group (16),
// and the RTP start and stop notices (22, 23). Each is read within the used length of the private data;
// a record too short is traced and dropped. Main thread only; nothing is kept between events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "events/private/csta_private_records.h"

class Peripheral;
struct CstaEventContext;

namespace tdm_indications {

inline constexpr int32_t kPrivateTypeCallPartyUpdate = 13;
inline constexpr int32_t kPrivateTypeReassignAgentSkillGroup = 16;
inline constexpr int32_t kPrivateTypeRTPStarted = 22;
inline constexpr int32_t kPrivateTypeRTPStopped = 23;

// Private type 13 in the TDM form, after the private type: connection @0 {call id, device id text[64],
// device id type}, source flag @72, connection state @76, agent extension text[64] @80, skill group @144,
// line handle @148, line type @152 (156 bytes), then the call reference id, a text of up to 64 bytes @156
// that a shorter record lacks. The record carries no consultation original call, router call key or
// connected party (they read as none).
inline constexpr size_t kTdmCallPartyUpdateRecordSize = 156;
inline constexpr size_t kTdmCallReferenceIDSize = 64;
struct TdmCallPartyUpdateRecord {
    CallPartyUpdateRecord party;
    std::string callReferenceID;
};
// → false when the fixed part does not lie within the used length (nothing read).
bool ReadTdmCallPartyUpdateRecord(const uint8_t* area2, TdmCallPartyUpdateRecord* record);

// Private types 22 and 23, after the private type: client port @0, client address text[64] @4, direction
// @68; the start notice then RTP type @72, bit rate @76, echo cancellation @80, packet size @84, payload
// type @88 and the connection @92 (164 bytes); the stop notice the connection @72 (144 bytes).
inline constexpr size_t kRTPStartedRecordSize = 164;
inline constexpr size_t kRTPStoppedRecordSize = 144;
struct RTPRecord {
    int32_t clientPort = 0;
    std::string clientAddress;
    int32_t direction = 0;
    int32_t rtpType = 0;
    int32_t bitRate = 0;
    int32_t echoCancellation = 0;
    int32_t packetSize = 0;
    int32_t payloadType = 0;
    CSTAConnectionRecord connection;
};
// → false when the record of the type does not lie within the used length.
bool ReadRTPRecord(const uint8_t* area2, int32_t privateType, RTPRecord* record);

// The handlers (the peripheral the event names).
void TdmCallPartyUpdateInd(const CstaEventContext& event, Peripheral& peripheral);
void TdmReassignAgentSkillGroupInd(const CstaEventContext& event, Peripheral& peripheral);
void TdmRTPInd(const CstaEventContext& event, Peripheral& peripheral, int32_t privateType);

}  // namespace tdm_indications
