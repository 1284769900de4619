// qvo-tdm's form of the whole-call clear and of a call's termination (the CallClearingForm provider): no
// end times are stamped, a VRU peripheral's port stays counted when the caller asks so, a supervisor
// call's time also counts in the base skill group of a priority sub-group, the agents get no real-time
// update at the end, the ring-no-answer marks stay for the ring-no-answer handling, and a short call of a
// media-routing peripheral keeps the disposition it was given. Also the TDM form of the early record of a
// leg that rang at an agent. Main thread only.
#pragma once

#include <cstdint>

#include "model/call/seams/call_clearing_form.h"

class Call;

class TdmCallClearingForm : public CallClearingForm {
  public:
    CallClearingRules Rules() const override;
    void SupervisorTimeCounted(Call& call, const char* agentID, int32_t skillGroup, int32_t seconds) override;
    int32_t ShortCallDisposition(const Call& call, int32_t common) override;
};

// The termination record of a ring-no-answer redirection (disposition 19) while the call goes on: the ring
// time so far closes, the route and service the call had before its first redirection count the
// redirection (route element 30, service element 62, and the service level while its timer runs, in any
// state); only the client types 12, 30, 49 to 52 and 54 then send the record, restart the call's times and
// forget the redirection targets.
void TdmSendRONATerminationRecord(Call& call);

// Installs the provider (qvo-tdm).
void InstallTdmCallClearingForm();
