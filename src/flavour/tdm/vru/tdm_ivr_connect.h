// The CONNECT towards an IVR in qvo-tdm (IVRConnectForm): the IVR call takes the CONNECT's expanded call
// context unchanged (no "user.whisper" is emptied), and the call-manager call then copies the IVR call's
// call context (Call::CopyCallContext: router call key and the like, peripheral variables, the expanded
// call context with its payload id, the original ANI). Main thread only.
#pragma once

#include "routing/ivr_link/ivr_connect_form.h"

class TdmIVRConnectForm : public IVRConnectForm {
  public:
    bool EmptiesWhisper() override { return false; }
    void TakeIVRCallData(Call& callManagerCall, const Call& ivrCall) override;
};
