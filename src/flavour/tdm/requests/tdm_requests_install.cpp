#include "flavour/tdm/requests/tdm_requests_install.h"

#include "flavour/tdm/requests/tdm_confirmations.h"
#include "flavour/tdm/requests/tdm_nct_events.h"

void InstallTdmRequestForms() {
    static tdm_requests::TdmTPConfirmationForm confirmations;
    static tdm_requests::TdmNCTEventForm nctEvents;
    SetTPConfirmationForm(&confirmations);
    SetNCTEventForm(&nctEvents);
}
