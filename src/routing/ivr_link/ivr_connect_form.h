// The form in which a CONNECT towards an IVR hands the router's data to the two calls of a VRU component
// that holds both: whether a non-empty "user.whisper" of the CONNECT's expanded call context is emptied
// before the IVR call takes it (unless the call-manager call is CTI-aware), and how the call-manager call
// takes the IVR call's data. The default is the common form; qvo-tdm installs its own form
// (flavour/tdm/vru). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Call;

class IVRConnectForm {
  public:
    virtual ~IVRConnectForm() = default;
    virtual bool EmptiesWhisper() { return true; }
    // The common form: the IVR call's call data (CopyCallData, partial, payload guarded off).
    virtual void TakeIVRCallData(Call& callManagerCall, const Call& ivrCall);
};

// Its default is the real behaviour of qvo-tvl (the common form); qvo-tdm installs its own form
// (InstallTdmVruForms). Tests install doubles.
QVO_SEAM(IVRConnectForm)
