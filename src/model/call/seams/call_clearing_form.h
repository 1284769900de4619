// The form of the whole-call clear and of the termination of a call. The call model runs the common steps;
// where a program's form of a step differs, the provider installed at start-up answers these few
// questions. The defaults are the common form (qvo-tvl keeps them); qvo-tdm installs its own provider with
// its clearing forms (flavour/tdm/clearing). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;

// The rules of a form that are plain switches.
struct CallClearingRules {
    // The clear stamps the call-terminated time, and a consult call's end time.
    bool clearStampsEndTimes = true;
    // On a VRU peripheral of type 10 the clear gives back the call's port only when its release-ports
    // argument is set (the common form always gives it back).
    bool clearHonoursReleasePorts = false;
    // The clear's summary trace prints the call's address as a pointer ("0x%p"); otherwise as a 32-bit
    // hexadecimal number ("0x%x").
    bool clearTracesPointer = true;
    // The end-of-call statistics queue a real-time update of the source and destination agents.
    bool terminationUpdatesAgents = true;
    // The termination clears the RNA-abort-received and TCD-pending-RNA-abort marks.
    bool terminationClearsRNAMarks = true;
};

class CallClearingForm {
  public:
    virtual ~CallClearingForm() = default;
    virtual CallClearingRules Rules() const { return {}; }
    // A supervisor call's source agent got `seconds` on element 39 of its membership in `skillGroup` as the
    // call cleared: further memberships that count them (none).
    virtual void SupervisorTimeCounted(Call& /*call*/, const char* /*agentID*/, int32_t /*skillGroup*/,
                                       int32_t /*seconds*/) {}
    // The disposition of a call that cleared before the abandoned-call wait, `common` being the common
    // rule's (54 blind consult, 57 network consult, else 7).
    virtual int32_t ShortCallDisposition(const Call& /*call*/, int32_t common) { return common; }
};
QVO_SEAM(CallClearingForm)
