#include "flavour/tdm/indications/tdm_indications_install.h"

#include "flavour/tdm/indications/tdm_private_indications.h"
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

void InstallTdmIndicationForms() {
    // The QTF's own termination call details go on through the relay after their statistics; this handler
    // takes the event report in its place.
    SetTdmEventReportHandler(93, &tdm_indications::TdmPrivateEvent);
}
