// The call-cleared events a call makes up itself (Call::SimulateCallClearedEvent): the peripheral's CSTA
// call-cleared template (class 4, type 54) gets the call id and the cause, is traced as a CSTA event and
// is relayed to the CTI clients as a CTI_CSTA_MESSAGE. The template is filled in an image of its own: the
// process image may hold the event being handled when a handler ends a call. Main thread only.
#pragma once

#include <cstdint>

#include "messages/peripheral/csta/csta_image.h"
#include "model/call/seams/call_cleared_event.h"

class CstaCallClearedEvents : public CallClearedEvents {
  public:
    void SimulateCallClearedEvent(const Call& call, int32_t cause) override;
};

// The image of the made-up event of a call of that peripheral (tests and dumps): false when the
// template cannot be filled.
bool BuildCallClearedImage(uint16_t peripheralID, int32_t callID, int32_t cause, CSTAImage* image);

// Installs the events above as the call model's provider (the program does so at start-up).
void InstallCallClearedEvents();
