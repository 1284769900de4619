// What the CTI control blocks need of the peripheral model's agents, calls and statistics: every operation
// defaults to doing nothing (peripheral mode 0: off line); the provider implements the interface and the
// program installs it at start-up.
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class CTICtrlBlock;

// The peripheral model: the agents' status towards the QTFs and the peripherals' on-line mode.
class CtiPeripheralServices {
  public:
    virtual ~CtiPeripheralServices() = default;
    // Every peripheral re-sends its agents' status to its QTF.
    virtual void NotifyQTFAboutAllAgentStatus() {}
    // The peripheral mode of a peripheral's overall statistics (0: processor off line).
    virtual int32_t PeripheralMode(int32_t /*peripheralID*/) { return 0; }
    // The CTI server's picture of the calls and agents, sent again after its standby side went idle and
    // was told the configuration and CTI_SET_ACTIVE_REQ (CTICtrlBlock::MakeCTIStandby, which measures the
    // reload and traces its time). For every peripheral of client type 30, to `block` (its XRB handle,
    // its CTI number first in every body):
    // - an unsolicited CTI_GET_AGENT_STATE_RESP (invoke id -1, MRD 1) for every agent whose voice state
    //   is neither UNKNOWN nor LOGOUT;
    // - a CTI_CALL_DATA_UPDATE_EVENT for every active, cleared and wrap-up data call;
    // - under TraceCTIMsg, "CTICtrlBlock::MakeCTIStandby: ActiveCalls: %ld, ClearedCalls: %ld,
    //   WrapupDataCalls: %ld" with the peripheral's counts.
    // Main thread, inside the handling of the CTI server's OK acknowledgement; the block's state does not
    // change. By default nothing is sent.
    virtual void ReloadCTIState(CTICtrlBlock& /*block*/) {}
};
// The programs install the CTI clients' requests' provider (PeripheralCtiReload, InstallCtiRequests); the
// default sends nothing and reports every peripheral off line (tests install doubles).
QVO_SEAM(CtiPeripheralServices)
