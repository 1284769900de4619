#include "flavour/tdm/peripheral/tdm_peripheral_install.h"

void InstallTdmPeripheralForms() {}
