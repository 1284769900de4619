// The peripheral model's install function: a Peripheral for every configured peripheral, the output of
// its messages, its QTF link (the QTF control blocks, the configuration rows passed on to the QTF, the QTF's
// persistent storage) and the central controller's timer notification of every peripheral. The program
// entry calls it once at start-up; `tvlForm` is false in qvo-tdm.
#pragma once

void InstallPeripherals(bool tvlForm);
