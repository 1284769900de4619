#include "flavour/tdm/peripheral/tdm_peripheral_install.h"

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"
#include "model/call/call.h"

void InstallTdmPeripheralForms() {
    // The call's members and string setters in their TDM form (before any member table is made).
    Call::SetTVLForm(false);
    // CSTA events: the TDM table of event types and the ACD's private data, around the common handlers.
    InstallTdmCstaDispatch();
}
