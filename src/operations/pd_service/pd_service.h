// PDService: the peripheral-data (PD) service of a peripheral as far as the QTF link and maintenance mode
// use it: whether the service is active (bit 0 of the peripheral's PD service status, set when the central
// controller grants it with START_PD_RESP), the router ping (the peripheral status report, a real-time update
// of the peripheral table), the maintenance-mode peripheral-closed request and response, and the peripheral's
// maintenance-mode messages to its QTF. The router ping reaches it as a listener of the peripheral's
// reporting (media routing domain 1, peripheral mode 0 until the statistics subsystem keeps them). Installed
// by the program entry; main thread only.
#pragma once

#include <cstdint>

#include "model/peripheral/services/peripheral_data_service.h"
#include "transport/xrb/xrb_message.h"

class Peripheral;
class PeripheralBase;
class QtfMessageSink;

class PDService : public PeripheralDataService {
  public:
    bool IsPDServiceActive(Peripheral& peripheral) override;
    // Every MRD of the peripheral (the service is kept per peripheral here).
    void ActivatePDService(Peripheral& peripheral, int32_t flag) override;
    void DeactivatePDService(Peripheral& peripheral) override;
    // One CTRLR_TABLE_UPDATE_IND (type 24) of the peripheral table for this peripheral: element 34 the media
    // routing domain, element 2 the peripheral mode.
    void SendPeripheralStatusReport(Peripheral& peripheral, int32_t mediaRoutingDomain,
                                    int32_t peripheralMode);
};

// Installs one PDService as the peripheral-data service and the listener of the router ping, and its
// answers to the application paths (whether the service is active), to maintenance mode (its messages)
// and to the KQ link's table resends and record flushes (PeripheralReportingLink: the peripheral's
// SyncTable and its pending agent records).
void InstallPDService();

namespace pd_service {

// The handler of XRB class 130 (the PD messages of the central controller): START_PD_RESP,
// MAINT_MODE_PERIPHERAL_CLOSED_RESP, GET_PERIPHERAL_TEMP_ID_RESP (the peripheral's temporary agent id
// range) and CTRLR_SYNC_TABLE_REQ; every other type, an unknown peripheral and a short record are traced
// and dropped.
void ProcessPDMsgs(const XrbHeader& header, const uint8_t* body);

// MAINT_MODE_PERIPHERAL_CLOSED_REQ for the MRD; nothing is sent while the peripheral's PD service is not
// active.
void SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID, int32_t closed);
// QTF_SET_MM_REQ and the maintenance-mode state message (side: 1 side A, 0 side B).
void SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on);
void SendQTFMMState(PeripheralBase& peripheral, int32_t side);
bool IsPDServiceActive(PeripheralBase& peripheral);

// Where the QTF messages go (not owned; null: the QVOOutput sink). Tests.
void SetQtfSink(QtfMessageSink* sink);

}  // namespace pd_service
