/*
 * Supplies the default form, a partial copy of the IVR call's data.
 */
#include "routing/ivr_link/ivr_connect_form.h"

#include "model/call/call.h"

QVO_SEAM_DEFINE(IVRConnectForm)

void IVRConnectForm::TakeIVRCallData(Call& callManagerCall, const Call& ivrCall) {
    callManagerCall.CopyCallData(&ivrCall, 1, 0);
}
