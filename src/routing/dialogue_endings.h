// How the router ends or reports on the dialogue of a peripheral's routed call: a dialogue failure (each
// failed dialogue's route ends with reason + 1000, or the CTI client's request is failed), a release (1011,
// and the dialogue id is forgotten), a network call failure and a network transfer (the CTI clients get the
// failed or transferred event the switch never reports), and a call type change (the call and the CTI
// servers take the new call type). Each handler runs for a peripheral whose QTF is active, from the
// router-message dispatcher. Main thread only.
//   CALL_TYPE_CHANGED event to each CTI server (class 17, type 111, sub-header 255): int32 CTI server number,
//   int32 peripheral id, int32 call id, int32 source device id type, int32 new call type id, the source
//   device id as a floating string.
#pragma once

#include <cstdint>
#include <string>

class Call;
class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
class VXRTMSGDialogFail;
}  // namespace vxrt

void ProcessDialogFail(Peripheral& peripheral, const vxrt::VXRTMSGDialogFail& fail);
void ProcessReleaseInd(Peripheral& peripheral, int32_t dialogID);
void ProcessCallFailedEventInd(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessTransferEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
void ProcessCallTypeChangeInd(Peripheral& peripheral, int32_t dialogID, int32_t newCallTypeID);

// The agent side of a call: the source connection's agent when it has an extension (side 0), else the
// destination's (side 1) → the extension, with its skill group peripheral number, line handle and line type.
// Without either: no extension (false), skill group -1, and the line of the source when its handle is set,
// else of the destination.
struct CallAgentSide {
    std::string extension;
    int32_t skillGroup = -1;
    int32_t lineHandle = -1;
    int32_t lineType = 3;
    int32_t side = 0;
};
bool GetCallAgentSide(const Call& call, CallAgentSide* side);

// CTI messages of the dialogue endings.
inline constexpr uint8_t kCTICallTypeChangedEvent = 111;
// The error value of a released dialogue's route end.
inline constexpr int32_t kErrorDialogueReleased = 1011;
// CSTA event types the endings make up for the CTI clients.
inline constexpr int32_t kCSTAFailedEvent = 60;
inline constexpr int32_t kCSTATransferredEvent = 67;
inline constexpr int32_t kCauseTransfer = 32;
