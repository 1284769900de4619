// The handlers of the node's infrastructure messages: the XRB service messages (class 0: in and out of
// service, the clock tick, the status of other clients and of the partner side) and the VKT status
// (class 3). They decode and decide; what they do to the process goes through XRBServiceActions, so the
// handlers are checked without a node. Main dispatch thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/decoders/config_events.h"
#include "config/ic_messages/ic_messages.h"
#include "intake/central/intake_events.h"
#include "transport/xrb/xrb_message.h"

namespace xrb_service {

using namespace intake_events;  // the events of the intake
using config_events::kEventShortMessage;

inline constexpr uint32_t kOutOfServiceExitCode = 100003;
inline constexpr uint8_t kFlagSynchronized = 0x1;
inline constexpr uint8_t kFlagSideA = 0x2;

class XRBServiceActions {
  public:
    virtual ~XRBServiceActions() = default;
    virtual void SetXRBInService(bool inService) = 0;
    // Process-services stop and disk writer stop, then the LNQ exit path with the code; does not return
    // in the process (a test's fake returns).
    virtual void ExitOutOfService(uint32_t exitCode) = 0;
    // Sets the controller time and zone under the time lock, runs the due timers and tells the control
    // block (and through it Zelvo) the new time.
    virtual void ClockTick(uint64_t time, int32_t zoneDelta) = 0;
    virtual void SetSynchronized(bool synchronized) = 0;
    // A message of `length` header bytes to the process's own synchronised input.
    virtual void SendToOwnInput(uint8_t messageClass, uint8_t messageType, const uint8_t* body,
                                uint32_t length) = 0;
    // The client status of a process as the class-6 handler takes it (side, handle, 1 in / 2 out of service).
    virtual void ProcessXRBClientStatus(bool sideA, uint8_t handle, uint32_t status) = 0;
    virtual void VKTServiceState(bool sideA, uint32_t inService, uint32_t link1, uint32_t link2) = 0;
    virtual bool OwnSideA() = 0;
    virtual uint8_t OwnXRBHandle() = 0;
    // Events with their integer or string arguments.
    virtual void Event(uint32_t id, const std::vector<std::string>& arguments) = 0;
};

// Class 0 and class 3 handlers; body of header.bodyLength bytes.
void ProcessXRBMsgs(XRBServiceActions& actions, const XrbHeader& header, const uint8_t* body);
void ProcessVKTMsgs(XRBServiceActions& actions, const XrbHeader& header, const uint8_t* body);

}  // namespace xrb_service
