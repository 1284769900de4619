// The QTF's private events (CSTA event report 93) in qvo-tdm: the private types whose TDM form differs
// from the common handling are taken here (7 the QTF's own termination call detail, 9 a new transaction,
// 12 a call's parameters, 13 a call-party update, 15 a call id reassignment, 16 an agent's skill-group
// reassignment, 22 and 23 the RTP notices, 27 unknown to the TDM flavour); every other type goes on to the
// common handlers. Main thread only; nothing is kept between events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/call/data/connection_id.h"

class Call;
class Peripheral;
struct CstaEventContext;
struct NewTransactionRecord;
class CstaEventHandlers;

namespace tdm_indications {

inline constexpr int32_t kPrivateTypeQtfTcd = 7;
inline constexpr int32_t kPrivateTypeNewTransaction = 9;
inline constexpr int32_t kPrivateTypeCallSetParameter = 12;
inline constexpr int32_t kPrivateTypeReassignCallID = 15;
inline constexpr int32_t kPrivateTypeVoiceAgentAttributeLogin = 27;

// Private type 12, after the private type: command @0, connection @4 {call id, device id text[64], device
// id type}, agent extension text[64] @76, wrap-up time in seconds @140 (144 bytes).
struct CallSetParameterRecord {
    int32_t command = 0;
    CSTAConnectionRecord connection;
    std::string agentExtension;
    int32_t wrapupSeconds = 0;
};
inline constexpr size_t kCallSetParameterRecordSize = 144;
// → false when the record does not lie within the area's used length (nothing read).
bool ReadCallSetParameterRecord(const uint8_t* area2, CallSetParameterRecord* record);

// A wrap-up time of whole seconds in 100-nanosecond units, computed in 64 bits (a negative one is none).
uint64_t WrapupTimeOfSeconds(int32_t seconds);

// A VRU's (client type 13) old call of a new transaction takes the router's call the record names: the
// router call key when its date and id are not -1, the sequence number, the call type id (each when not -1)
// and the dialed digits (when not empty).
void ApplyNewTransactionVRUData(Call& old, const NewTransactionRecord& r);

// The handlers of the types above (the peripheral the event names).
void CallSetParameterInd(const CstaEventContext& event, Peripheral& peripheral);
void ProcessNewTransActionInd(const CstaEventContext& event, Peripheral& peripheral);
void ReassignCallIDInd(const CstaEventContext& event, Peripheral& peripheral);

// The event report 93 handler of the TDM dispatch.
void TdmPrivateEvent(CstaEventContext& event, CstaEventHandlers& common);

}  // namespace tdm_indications
