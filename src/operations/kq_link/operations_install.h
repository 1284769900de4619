// The operations' install function: the application paths' client sessions (qvo-tvl only) and KVQ session
// configuration, the exit of the process, and the providers of the KQ link (CTI blocks, maintenance mode,
// side weights, application paths), whose maintenance mode hands held-back CTI requests to `cti`. The
// program entry calls it once at start-up; `tvlForm` is false in qvo-tdm.
#pragma once

class CTIDispatcher;

void InstallOperations(bool tvlForm, CTIDispatcher& cti);
