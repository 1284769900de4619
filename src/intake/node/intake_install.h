// The message intake's install function: QVOInput (the intake QVOMain::Execute starts as its last step),
// the CSTA event processing, the KQ-wide statistics' requests, the QTF blocks' and QTF messages' intake
// with the handler of each QTF message type, the CNFG relay, and the classes of the CTI server (through
// `cti`), the peripheral-data service and the VXRT dialogues. The program entry calls it once at start-up,
// after every subsystem whose handlers it registers; `tvlForm` is false in qvo-tdm.
#pragma once

class CTIDispatcher;

void InstallMessageIntake(bool tvlForm, CTIDispatcher& cti);
