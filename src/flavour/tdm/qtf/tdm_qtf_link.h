// The QTF link of qvo-tdm's peripherals: the client-type check before a set-active request (the client
// types that qvo-tvl serves end the process), and the VXRT messages for a QTF that are kept back while the
// process is in maintenance mode, then delivered when the peripheral's voice peripheral-data service comes
// up. The saved messages belong to the side that kept them: they are no model member, so neither state
// transfer nor checksum sees them. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/peripheral/services/peripheral_qtf_form.h"

class Peripheral;

namespace tdm_qtf {

// A saved VXRT message: 4008 bytes, the VXRT type at 0, 4 bytes not used, the body at 8 (4000 bytes, as
// the message writes itself into a QTF message).
inline constexpr size_t kSavedRecordSize = 4008;
inline constexpr size_t kSavedType = 0;
inline constexpr size_t kSavedBody = 8;
inline constexpr size_t kSavedBodySize = kSavedRecordSize - kSavedBody;
using SavedVXRTRecord = std::array<uint8_t, kSavedRecordSize>;
// VXRT types that leave at once even in maintenance mode.
inline constexpr int32_t kVXRTSentInMaintenance1 = 28;
inline constexpr int32_t kVXRTSentInMaintenance2 = 29;
// The client type whose peripheral has no inactive timer after its QTF goes out of service.
inline constexpr int32_t kClientTypeClosedAtOnce = 6;
// The media-routing peripheral: its QTF going out of service takes every MRD's data service down.
inline constexpr int32_t kClientTypeMR = 47;

// The client types of the other program: a peripheral of one of them may not go active in qvo-tdm.
bool IsOtherProgramClientType(int32_t clientType);

class TdmQtfLink : public PeripheralQtfForm {
  public:
    bool CheckSetActiveClientType(Peripheral& peripheral) override;
    // `frame` is the QTF message body: the peripheral ID, then the 4008-byte record.
    bool HoldBackVXRTMessage(Peripheral& peripheral, int32_t vxrtType, const uint8_t* frame,
                             size_t length) override;
    // The QTF's peripheral record goes to the interval form of qvo-tdm (tdm_interval.h).
    bool UpdatePeripheralPerform(Peripheral& peripheral, const uint8_t* record, size_t length) override;
    // Single sign-on and deployment type 0; "/ExtendedAgent" in the configuration string sets the QTF
    // block's extended-agent switch.
    void DeviceConfiguration(Peripheral& peripheral, int16_t& ssoEnabled, int32_t& deploymentType) override;
    // "Peripheral::SetState - %d, oldState %d newState %d" on every accepted change, whatever the mask.
    void StateChanged(Peripheral& peripheral, int32_t oldState, int32_t newState) override;
    // While the control block's KQ agent is switched over for maintenance mode, activation requests no
    // service; a router restart during maintenance mode requests none either.
    bool HoldsServicesBackOnActivation(Peripheral& peripheral) override;
    bool HoldsServicesBackOnRestart(Peripheral& peripheral) override;
    // qvo-tdm has no escalation of errors during maintenance mode; a peripheral of client type 6 closes its
    // data at once.
    bool ReportsOutOfServiceToMaintenance(Peripheral& /*peripheral*/) override { return false; }
    bool InactiveAtOnce(Peripheral& peripheral) override;
    // Every MRD's service for a media-routing peripheral (client type 47), the voice MRD's for the others.
    int32_t OutOfServicePDDomain(Peripheral& peripheral) override;
    void PeripheralDestroyed(Peripheral& peripheral) override;

    // The list's operations.
    void AddWZUVXRTSavedMsg(Peripheral& peripheral, std::unique_ptr<SavedVXRTRecord> record);
    void DeleteAllWZUVXRTSavedMsgs(Peripheral& peripheral);
    // Sends every saved record to the QTF in order (a record for a QTF without an XRB handle is dropped
    // with a trace); the list stays until DeleteAllWZUVXRTSavedMsgs.
    void SendSavedQTFVXRTMessages(Peripheral& peripheral);
    int32_t GetSavedVXRTMsgCount(const Peripheral& peripheral) const;
    // The voice peripheral-data service of the peripheral came up: the saved records go, then the list
    // is emptied.
    void DeliverSaved(Peripheral& peripheral);

    // The process's maintenance-mode state (0: not in maintenance mode) and the control block's switch-over
    // of the KQ agent during maintenance mode; tests replace them.
    virtual int32_t MaintenanceModeState() const;
    virtual bool KQAgentSwitchedOver() const;

  private:
    std::map<const Peripheral*, std::vector<std::unique_ptr<SavedVXRTRecord>>> m_Saved;
};

// The installed form (InstallTdmQtfLink makes it; null before).
TdmQtfLink* GetTdmQtfLink();
// Installs the form as the peripherals' QTF form and delivers the saved messages when a peripheral's voice
// peripheral-data service comes up.
void InstallTdmQtfLink();

}  // namespace tdm_qtf
