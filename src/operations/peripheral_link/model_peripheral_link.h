// The QTF-link part of PeripheralLink answered by the peripheral model's Peripheral: the times and the
// configured mark that the peripheral monitor reads, the periodic work of an active peripheral, the state
// set without its transition and the configuration download. The other operations keep their defaults
// until their subsystems provide them. Installed by the program entry; main thread only.
#pragma once

#include <cstdint>

#include "operations/app_paths/peripheral_link.h"

class ModelPeripheralLink : public PeripheralLink {
  public:
    uint64_t GetStateInitTime(PeripheralBase& peripheral) override;
    uint64_t GetLastQTFNotification(PeripheralBase& peripheral) override;
    uint64_t GetQTFIdleDelayRestartTime(PeripheralBase& peripheral) override;
    bool IsConfigured(PeripheralBase& peripheral) override;
    void MonitorActivePeripheral(PeripheralBase& peripheral) override;
    void SetStateValue(PeripheralBase& peripheral, int32_t state) override;
    void ConfigureQTF(PeripheralBase& peripheral) override;
    // The peripheral-data service and the maintenance-mode messages (operations/pd_service).
    bool IsPDServiceActive(PeripheralBase& peripheral) override;
    void SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID, int32_t closed) override;
    void SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on) override;
    void SendQTFMMState(PeripheralBase& peripheral, int32_t side) override;
};

void InstallModelPeripheralLink();
