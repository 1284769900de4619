// Installs qvo-tdm's agent table configuration (the TDM form of the central controller's agent rows), the
// TDM form of agent call assignment (skill groups with priorities) and the TDM form of the peripheral's call
// lists (dead-call monitor, all-calls-cleared walk, dialog-id lookup).
// qvo-tdm's main calls it after the TDM peripheral forms.
#pragma once

void InstallTdmAgentConfigForms();
