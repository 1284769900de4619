/*
 * Registers a single static connect form for the whole process.
 */
#include "flavour/tdm/vru/tdm_vru_install.h"

#include "flavour/tdm/vru/tdm_ivr_connect.h"

void InstallTdmVruForms() {
    static TdmIVRConnectForm connect;
    SetIVRConnectForm(&connect);
}
