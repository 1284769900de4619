/*
 * Global entry point that passes installation on to the tdm_vxrt namespace.
 */
#include "flavour/tdm/vxrt/tdm_vxrt_install.h"

#include "flavour/tdm/vxrt/tdm_vxrt_dialogue.h"

void InstallTdmVxrtForms() {
    tdm_vxrt::InstallTdmVxrtDialogue();
}
