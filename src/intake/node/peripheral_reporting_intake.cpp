/*
 * Routes reporting messages, which name their peripheral by ID, to the missing-data and delayed
 * half-hour code. The provider holds no state of its own: each call looks the peripheral up again
 * in the current control block, so no pointer outlives a model. A message for an unknown
 * peripheral is dropped without a trace, except that relayed records keep their length.
 */
#include "intake/node/peripheral_reporting_intake.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "intake/services/peripheral_intake.h"
#include "model/peripheral/peripheral.h"
#include "reporting/half_hour/delayed_half_hour.h"
#include "reporting/interval/missing_data.h"
#include "reporting/interval/peripheral_interval.h"

namespace {

// Null when there is no control block, the ID is not found or the object is not a Peripheral;
// dynamic_cast passes null through, so callers need one check.
Peripheral* PeripheralOf(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    PeripheralBase* base = block != nullptr ? block->FindPeripheral(peripheralID) : nullptr;
    return dynamic_cast<Peripheral*>(base);
}

class PeripheralReportingIntake : public PeripheralIntake {
  public:
    void RestoredIntervalRecord(int32_t peripheralID, const uint8_t* body, size_t length) override {
        if (Peripheral* peripheral = PeripheralOf(peripheralID))
            missing_data::ProcessRestoredIntRecord(*peripheral, body, length);
    }
    size_t RelayedIntervalRecords(int32_t peripheralID, uint8_t* body, size_t length) override {
        Peripheral* peripheral = PeripheralOf(peripheralID);
        // An unknown peripheral filters nothing: the full length goes back to the caller.
        return peripheral != nullptr ? missing_data::FilterRelayedRecords(*peripheral, body, length) : length;
    }
    void MissingDataThreadCompleted(int32_t peripheralID, uint32_t sideA, uint32_t result,
                                    uint32_t run) override {
        // Any nonzero word counts as true, so a result of 2 is passed on like 1.
        if (Peripheral* peripheral = PeripheralOf(peripheralID))
            missing_data::MissingHHThreadTerminated(*peripheral, sideA != 0, result != 0, run);
    }
    void SendHHBuffer(int32_t peripheralID, const uint8_t* body, size_t length) override {
        if (Peripheral* peripheral = PeripheralOf(peripheralID))
            delayed_half_hour::ProcessSendHHBuffer(*peripheral, body, length);
    }
    void AnswerMissingData(int32_t peripheralID, const uint8_t* record, size_t length) override {
        Peripheral* peripheral = PeripheralOf(peripheralID);
        if (peripheral == nullptr) return;
        // Checked before parsing: a request one byte short of kSize is traced and dropped, while a
        // longer one is accepted.
        if (length < PeripheralMissingRequest::kSize) {
            QVOTraceMessage(
                FAIL_MESSAGE,
                "ProcessGetMissingDataInd: request of %zu bytes for PID %d is too short: dropped.", length,
                peripheralID);
            return;
        }
        missing_data::ProcessGetMissingDataInd(*peripheral, PeripheralMissingRequest::Parse(record, length));
    }
};

}  // namespace

void InstallPeripheralReportingIntake() {
    static PeripheralReportingIntake intake;
    SetPeripheralIntake(&intake);
}
