// The install function of qvo-tdm's peripheral QTF forms: timer kinds, client types of the skill-group
// statistics, the QTF link's client-type check and maintenance-mode hold-back, interval length and ACD
// time, the agent event detail record and the relay of the QTF's own call records.
#pragma once

// Called by qvo-tdm's main after InstallTdmPeripheralForms.
void InstallTdmQtfForms();
