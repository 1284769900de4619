// The TDM forms of the peripheral side (qvo-tdm only): CSTA event dispatch with the ACD's private data, the
// call model's TDM members, the VXRT dialogues, routing, the peripheral's activation, intervals and records,
// and the peripheral's agent handling. Installed by qvo-tdm's main after the common subsystems and the TDM
// agent side, whose providers and handlers they replace where the TDM form differs.
#pragma once

void InstallTdmPeripheralForms();
