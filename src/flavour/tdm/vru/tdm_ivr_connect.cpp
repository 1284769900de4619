/*
 * Passes the IVR call's context to the call-manager call.
 */
#include "flavour/tdm/vru/tdm_ivr_connect.h"

#include "model/call/call.h"

void TdmIVRConnectForm::TakeIVRCallData(Call& callManagerCall, const Call& ivrCall) {
    callManagerCall.CopyCallContext(&ivrCall, 1, 0);
}
