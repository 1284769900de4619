// Installs qvo-tdm's call clearing: the cleared-event handlers, the TDM end of a call and conference
// collapse, and the TDM termination call detail record. qvo-tdm's main calls it after the TDM peripheral
// forms.
#pragma once

void InstallTdmClearingForms();
