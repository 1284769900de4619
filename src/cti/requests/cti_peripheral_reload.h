// What the CTI control blocks ask of the peripherals: every agent's status sent again to its QTF (a CTI
// server went out of service), a peripheral's on-line mode (a CTI server became active), and the reload of
// a CTI server's standby side with the calls and agents of the IP peripherals. Installed by
// InstallCtiRequests. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cti/cti_peripheral_services.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"

class PeripheralCtiReload : public CtiPeripheralServices {
  public:
    // Every agent of every peripheral re-reports its status to its QTF (IP peripherals, logged-in agents).
    void NotifyQTFAboutAllAgentStatus() override;
    // The mode of the peripheral's overall statistics; 0 (off line) for an unknown peripheral or one whose
    // statistics are not made.
    int32_t PeripheralMode(int32_t peripheralID) override;
    // For every peripheral of client type 30: an unsolicited CTI_GET_AGENT_STATE_RESP (invoke id -1, MRD 1)
    // for every agent whose voice state is neither UNKNOWN nor LOGOUT, and a CTI_CALL_DATA_UPDATE_EVENT for
    // every active, cleared and wrap-up data call, each to the reloading block alone (the other CTI servers
    // keep their own picture).
    void ReloadCTIState(CTICtrlBlock& block) override;
};

// The agents' states a reloading CTI server is sent (invoke id -1), to that server alone; nothing when its
// block is gone.
class CtiReloadAgentStates : public CtiAgentStateReload {
  public:
    void ProcessCTIGetAgentStateResp(int32_t ctiNumber, int32_t invokeID, Peripheral& peripheral,
                                     Agent& agent, int32_t mrdID,
                                     const std::string& uniqueInstanceID) override;
};
