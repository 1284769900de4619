#include "flavour/tdm/requests/tdm_requests_install.h"

#include "cti/third_party/tp_services.h"
#include "flavour/tdm/requests/tdm_confirmations.h"
#include "flavour/tdm/requests/tdm_nct_events.h"
#include "flavour/tdm/requests/tdm_task_start.h"

void InstallTdmRequestForms() {
    // qvo-tdm's invocation record keeps no client invoke id and no unique instance id.
    TPCSTAInvocation::SetTDMMembers(true);
    static tdm_requests::TdmTPConfirmationForm confirmations;
    static tdm_requests::TdmNCTEventForm nctEvents;
    SetTPConfirmationForm(&confirmations);
    SetNCTEventForm(&nctEvents);
    // A started multichannel task also sends its agent's real-time record and state.
    tdm_requests::ListenToTaskStarts();
}
