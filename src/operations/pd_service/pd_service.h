// PDService: the peripheral-data (PD) service of a peripheral, the channel of its statistics and records to
// the central controller's logger. The process asks for it (START_PD_REQ every 4 seconds) until the central
// controller grants it (START_PD_RESP), activates it per media routing domain (MRD) and deactivates it when
// the QTF or the central side goes away (STOP_PD_REQ, answered with STOP_PD_RESP); pass-through records are
// forwarded while it is active and replayed from their file when it becomes so. Also here: ProcessPDMsgs,
// the dispatcher of the PD messages (class 130) by a table of types, the router ping (the peripheral status
// report, a real-time update of the peripheral table), the maintenance-mode peripheral-closed request and
// response, and the peripheral's maintenance-mode messages to its QTF. The router ping reaches it as a
// listener of the peripheral's reporting (media routing domain 1, peripheral mode 0 until the statistics
// subsystem keeps them). Installed by the program entry; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/peripheral/services/peripheral_data_service.h"
#include "transport/xrb/xrb_message.h"

class Peripheral;
class PeripheralBase;
class QtfMessageSink;

class PDService : public PeripheralDataService {
  public:
    // Bit 0 of the peripheral's PD service status: the OR of its MRDs' services.
    bool IsPDServiceActive(Peripheral& peripheral) override;
    // mrdID -1: every MRD of the peripheral's active application paths, then voice; 1: voice (after the
    // activation delay "ActivationPDDelayTime" when it starts one while the QTF is active); another: that
    // MRD (the service is asked for first when the peripheral has none yet).
    void ActivatePDService(Peripheral& peripheral, int32_t mrdID) override;
    // START_PD_REQ, repeated every 4 seconds until the service is active; force sends it also while the QTF
    // is not active.
    void StartPDRequestTimer(Peripheral& peripheral, int32_t force) override;
    void DeactivatePDService(Peripheral& peripheral) override { DeactivatePDService(peripheral, -1, 0); }
    void DeactivatePDServiceOf(Peripheral& peripheral, int32_t mrdID) override {
        DeactivatePDService(peripheral, mrdID, 0);
    }
    // mrdID -1: every MRD. Unless keep is set the peripheral's records are flushed first (sent while the
    // status bit still says active).
    void DeactivatePDService(Peripheral& peripheral, int32_t mrdID, int32_t keep);
    bool HasActiveApplicationPath() override;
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

// LNQ events of the PD service.
inline constexpr uint32_t kEventPDServiceActive = 0x6108000E;
inline constexpr uint32_t kEventPDServiceInactive = 0x6108000F;
// A PD message of a peripheral id that names no peripheral.
inline constexpr uint32_t kEventStartPDRespNoPeripheral = 0xA108801A;
inline constexpr uint32_t kEventStopPDReqNoPeripheral = 0xA108801B;
inline constexpr uint32_t kEventTimeReqNoPeripheral = 0xA108804E;
inline constexpr uint32_t kEventTempIDRespNoPeripheral = 0xA1088066;
// Adds the texts of these events to the process's message table (once).
void AddEventTexts();

// PD messages sent by the service (class 130): START_PD_REQ {u16 peripheral id} with sub-header type 1,
// STOP_PD_RESP {u16 peripheral id} and PD_MESSAGE_ERROR_IND {u16 peripheral id, u16 type in error} with
// sub-header type 2.
void SendStartPDReq(int32_t peripheralID);
void SendStopPDResp(int32_t peripheralID);
void SendPDMessageErrorInd(int32_t messageType, int32_t peripheralID);
// The process-wide mark of a START_PD_REQ waiting for its answer.
bool IsStartPDOutstanding();
void SetStartPDOutstanding(bool on);

// How a PD message type is read. The body after the 8-byte sub-header must hold recordSize bytes, else the
// message is refused (PD_MESSAGE_ERROR_IND when the type answers errors and the peripheral id can be read,
// a trace otherwise). With a peripheral first (a u16 peripheral id at offset 0), the peripheral is found
// before the handler runs: none reports `missingEvent` (with `missingText` when given) and, when the type
// answers errors, PD_MESSAGE_ERROR_IND with the type.
struct PDTypeHandler {
    size_t recordSize = 0;
    bool peripheralFirst = false;
    uint32_t missingEvent = 0;
    const char* missingText = nullptr;
    bool errorAnswer = false;
    // peripheral: the peripheral found (null without peripheralFirst); record, length: the body after the
    // sub-header.
    std::function<void(Peripheral* peripheral, const uint8_t* record, size_t length)> handle;
};
// A later subsystem's handler of a PD type → false when the type has one already.
bool RegisterPDType(uint8_t type, PDTypeHandler handler);
// Takes a registered handler away again (tests).
void UnregisterPDType(uint8_t type);
// The trace name of a PD type ("<Unknown Message %d>" for an unlisted one, in a static buffer).
const char* PDMsgTypeName(int32_t type);

// The handler of XRB class 130 (the PD messages of the central controller), one row per type; every type
// without a row is reported as invalid and dropped.
void ProcessPDMsgs(const XrbHeader& header, const uint8_t* body);

// MAINT_MODE_PERIPHERAL_CLOSED_REQ for the MRD; nothing is sent while the peripheral's PD service is not
// active.
void SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID, int32_t closed);
// QTF_SET_MM_REQ and the maintenance-mode state message (side: 1 side A, 0 side B).
void SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on);
void SendQTFMMStateComplete(PeripheralBase& peripheral, int32_t side);
// The QTF heartbeat (HEART_BEAT_EVENT, the peripheral id); nothing for a peripheral without a QTF control
// block.
void SendQTFHeartBeat(PeripheralBase& peripheral);
bool IsPDServiceActive(PeripheralBase& peripheral);

// Where the QTF messages go (not owned; null: the QVOOutput sink). Tests.
void SetQtfSink(QtfMessageSink* sink);

}  // namespace pd_service
