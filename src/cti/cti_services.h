// What the CTI control blocks need of the controller core, the peripheral model, the statistics and the
// configuration download that are not built yet, one interface per providing subsystem. Every operation
// defaults to doing nothing (or to "not blocked"); the providing subsystem implements its interface and
// installs it at start-up. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/installed.h"
#include "transport/xrb/xrb_message.h"

class CTICtrlBlock;

// The controller core: maintenance mode, KQ status events, the side weights and the application paths.
class CtiControllerServices {
  public:
    virtual ~CtiControllerServices() = default;
    // A CTI server side went out of service while maintenance mode may run (the text names the side).
    virtual void HandleErrorsDuringMM(const std::string& /*text*/, bool /*sideA*/, int32_t /*kind*/) {}
    // The CTI server accepted (1) or rejected (0) the maintenance-mode request.
    virtual void ProceedMaintenanceMode(int32_t /*proceed*/) {}
    // Whether CTI_CSTA_MESSAGE requests are held while maintenance mode runs, and the queue they go to
    // (replayed later through the dispatcher in arrival order).
    virtual bool BlockTPRequestsForMM() { return false; }
    virtual void SaveCTIRequestForMM(const XrbHeader& /*header*/, const uint8_t* /*body*/,
                                     size_t /*length*/) {}
    // A KQ status event of a peripheral (code 3 on line, 4 off line).
    virtual void KQStatusEvent(int32_t /*code*/, int32_t /*peripheralID*/) {}
    // The weights of both duplex sides are recomputed after a client's state changed.
    virtual void CalculateWeightOnBothSides() {}
    // Every active application path goes out of service at `time` (contact with the CTI server lost).
    virtual void SetApplicationPathsOutOfService(uint64_t /*time*/) {}
    // Every application path drops its path sessions of one CTI server side.
    virtual void DropPathSessions(bool /*sideA*/) {}
};
QVO_SEAM(CtiControllerServices)

// The peripheral model: the agents' status towards the QTFs and the peripherals' on-line mode.
class CtiPeripheralServices {
  public:
    virtual ~CtiPeripheralServices() = default;
    // Every peripheral re-sends its agents' status to its QTF.
    virtual void NotifyQTFAboutAllAgentStatus() {}
    // The peripheral mode of a peripheral's overall statistics (0: processor off line).
    virtual int32_t PeripheralMode(int32_t /*peripheralID*/) { return 0; }
    // The standby CTI server side gets the agents' states and the calls of every peripheral of client
    // type 30 again.
    virtual void ReloadCTIState(CTICtrlBlock& /*block*/) {}
};
QVO_SEAM(CtiPeripheralServices)

// The statistics: the controller table's real-time update to the central controller.
class CtiStatisticsServices {
  public:
    virtual ~CtiStatisticsServices() = default;
    virtual void SendControllerRTDeltas() {}
};
QVO_SEAM(CtiStatisticsServices)

// The CTI configuration download: every configuration table to one CTI server.
class CtiConfigurationDownload {
  public:
    virtual ~CtiConfigurationDownload() = default;
    virtual void SendConfigurationData(CTICtrlBlock& /*block*/) {}
};
QVO_SEAM(CtiConfigurationDownload)
