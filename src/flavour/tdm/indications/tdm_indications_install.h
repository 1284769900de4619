// Installs the TDM forms of the QTF's private indications (qvo-tdm, after the TDM dispatch and the QTF
// record relay are installed): the event report 93 handler of the TDM dispatch.
#pragma once

void InstallTdmIndicationForms();
