/*
 * Keeps the VXRT messages for a peripheral's QTF back while the process is in maintenance mode and
 * sends them later in the order they came. HoldBackVXRTMessage puts copies into a list per
 * peripheral, and the list empties by one of three ways: the voice data service comes up
 * (DeliverSaved), the next message arrives after maintenance mode has ended, or the peripheral is
 * destroyed. Sending and deleting are separate steps, so whoever sends the list must delete it
 * too. The remaining methods answer the peripheral's questions about client type, service
 * hold-back and configuration. InstallTdmQtfLink has to run before GetTdmQtfLink gives anything
 * but null.
 */
#include "flavour/tdm/qtf/tdm_qtf_link.h"

#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "flavour/tdm/qtf/tdm_interval.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "platform/byte_order.h"

namespace tdm_qtf {

namespace {

TdmQtfLink* g_Link = nullptr;

// The QTF message body: the peripheral ID, then the saved record's layout.
constexpr size_t kFramePeripheralID = 4;
// The ID and the record fill the message exactly, 4 + 4008 = 4012 bytes. The copies to and from a
// frame rely on this and check no further bounds.
static_assert(kFramePeripheralID + kSavedRecordSize == qtf_requests::kVXRTMessageSize);

}  // namespace

bool IsOtherProgramClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// The trace precedes the fail call because that call ends the process, and the trace is what names
// the client type. The false answer matters only if the fail call comes back.
bool TdmQtfLink::CheckSetActiveClientType(Peripheral& peripheral) {
    const int32_t clientType = peripheral.GetClientType();
    if (!IsOtherProgramClientType(clientType)) return true;
    LNQTraceMessage(
        "SEVERE REGISTRY CONFIGURATION ERROR - Executable type (tdm) is incorrect for client type %d\n"
        "                             Please run setup and configure the KQ according to the database",
        clientType);
    LNQFailMessage("Severe registry configuration error");
    return false;
}

// Before the global information or global object exists the answer is 0, so messages at that stage
// are not held back.
int32_t TdmQtfLink::MaintenanceModeState() const {
    GlobalInformation* info = GetGlobalInformation();
    GlobalObject* global = info != nullptr ? info->PeekGlobalObject() : nullptr;
    return global != nullptr ? global->GetMaintenanceModeState() : 0;
}

bool TdmQtfLink::KQAgentSwitchedOver() const {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    return block != nullptr && block->GetMaintModeKQAgentSwitchedOver() != 0;
}

void TdmQtfLink::StateChanged(Peripheral& peripheral, int32_t oldState, int32_t newState) {
    LNQTraceMessage("Peripheral::SetState - %d, oldState %d newState %d", peripheral.GetPeripheralID(),
                    oldState, newState);
}

bool TdmQtfLink::HoldsServicesBackOnActivation(Peripheral& /*peripheral*/) {
    return KQAgentSwitchedOver();
}

bool TdmQtfLink::HoldsServicesBackOnRestart(Peripheral& /*peripheral*/) {
    return MaintenanceModeState() != 0;
}

bool TdmQtfLink::InactiveAtOnce(Peripheral& peripheral) {
    return peripheral.GetClientType() == kClientTypeClosedAtOnce;
}

int32_t TdmQtfLink::OutOfServicePDDomain(Peripheral& peripheral) {
    constexpr int32_t kEveryMRD = -1;
    constexpr int32_t kVoiceMRD = 1;
    return peripheral.GetClientType() == kClientTypeMR ? kEveryMRD : kVoiceMRD;
}

// True means the message has been dealt with here, saved or dropped, and must not be sent by the
// caller; false lets it go out now.
bool TdmQtfLink::HoldBackVXRTMessage(Peripheral& peripheral, int32_t vxrtType, const uint8_t* frame,
                                     size_t length) {
    if (MaintenanceModeState() == 0) {
        // Maintenance mode ended with messages still kept: they go before this one (or are dropped, with
        // a trace, when the QTF is not active to take them).
        if (GetSavedVXRTMsgCount(peripheral) > 0) {
            if (peripheral.IsQTFActive()) {
                // Sending leaves the list as it is, so the delete below has to follow on both
                // branches, or the same messages would go out again with the next one.
                SendSavedQTFVXRTMessages(peripheral);
            } else {
                LNQTraceMessage(
                    "Peripheral::SendQTFVXRTMessage - PID:%d maintenance mode is over and the QTF is not "
                    "active: %d saved VXRT messages discarded",
                    peripheral.GetPeripheralID(), GetSavedVXRTMsgCount(peripheral));
            }
            DeleteAllWZUVXRTSavedMsgs(peripheral);
        }
        return false;
    }
    // These two types overtake whatever is already saved: with 7 waiting, a 28 still leaves first.
    if (vxrtType == kVXRTSentInMaintenance1 || vxrtType == kVXRTSentInMaintenance2) return false;
    // The copy below reads 4008 bytes from offset 4, so a null or differently sized frame is
    // dropped instead of saved. It still answers true, which keeps it from going out during
    // maintenance mode.
    if (frame == nullptr || length != qtf_requests::kVXRTMessageSize) {
        LNQTraceMessage(
            "Peripheral::SendQTFVXRTMessage - PID:%d VXRT message type %d of %u bytes cannot be saved in "
            "maintenance mode: dropped",
            peripheral.GetPeripheralID(), vxrtType, static_cast<unsigned>(length));
        return true;
    }
    auto record = std::make_unique<SavedVXRTRecord>();
    std::memcpy(record->data(), frame + kFramePeripheralID, kSavedRecordSize);
    // The type argument overwrites the first word of the copied record, so what is sent and traced
    // later follows the argument, whatever the frame held there.
    platform::StoreU32(record->data() + kSavedType, static_cast<uint32_t>(vxrtType));
    AddWZUVXRTSavedMsg(peripheral, std::move(record));
    return true;
}

void TdmQtfLink::AddWZUVXRTSavedMsg(Peripheral& peripheral, std::unique_ptr<SavedVXRTRecord> record) {
    // The index operator creates the peripheral's list with its first saved message.
    std::vector<std::unique_ptr<SavedVXRTRecord>>& list = m_Saved[&peripheral];
    list.push_back(std::move(record));
    LNQTraceMessage("Peripheral::AddWZUVXRTSavedMsg size %d, peripheralId %d",
                    static_cast<int32_t>(list.size()), peripheral.GetPeripheralID());
}

void TdmQtfLink::DeleteAllWZUVXRTSavedMsgs(Peripheral& peripheral) {
    auto it = m_Saved.find(&peripheral);
    // The count is taken before the erase for the trace, which is written with size 0 when the
    // peripheral has no list.
    const int32_t count = it != m_Saved.end() ? static_cast<int32_t>(it->second.size()) : 0;
    LNQTraceMessage("Peripheral::DeleteAllWZUVXRTSavedMsgs size %d, peripheralId %d", count,
                    peripheral.GetPeripheralID());
    if (it != m_Saved.end()) m_Saved.erase(it);
}

int32_t TdmQtfLink::GetSavedVXRTMsgCount(const Peripheral& peripheral) const {
    auto it = m_Saved.find(&peripheral);
    return it != m_Saved.end() ? static_cast<int32_t>(it->second.size()) : 0;
}

void TdmQtfLink::SendSavedQTFVXRTMessages(Peripheral& peripheral) {
    const int32_t id = peripheral.GetPeripheralID();
    LNQTraceMessage("Peripheral::SendSavedQTFVXRTMessages - PID:%d, size %d ", id,
                    GetSavedVXRTMsgCount(peripheral));
    auto it = m_Saved.find(&peripheral);
    if (it == m_Saved.end()) return;
    // One frame serves all records. Nothing of an earlier record can remain in it, since the ID
    // and the record together overwrite every byte.
    std::array<uint8_t, qtf_requests::kVXRTMessageSize> frame{};
    for (const std::unique_ptr<SavedVXRTRecord>& record : it->second) {
        if (record == nullptr) continue;
        const int32_t type = static_cast<int32_t>(platform::LoadU32(record->data() + kSavedType));
        // A missing handle drops the record with a trace of its own and the loop goes on, so each
        // lost message can be found by its type.
        if (peripheral.GetQTFXRBHandle() == kQtfNoHandle) {
            LNQTraceMessage(
                "Peripheral::SendSavedQTFVXRTMessages - PID:%d has no QTF handle: saved VXRT message type %d "
                "dropped",
                id, type);
            continue;
        }
        platform::StoreU32(frame.data(), static_cast<uint32_t>(id));
        std::memcpy(frame.data() + kFramePeripheralID, record->data(), kSavedRecordSize);
        LNQTraceMessage("Peripheral::SendSavedQTFVXRTMessages processing peripheralId %d, msgType %d", id,
                        type);
        peripheral.SendQTFMessage(qtf_requests::QTF_VXRT_MESSAGE, frame.data(), frame.size());
    }
}

void TdmQtfLink::DeliverSaved(Peripheral& peripheral) {
    // Leaving early keeps the two list traces out of the log for a service that comes up with
    // nothing saved.
    if (GetSavedVXRTMsgCount(peripheral) == 0) return;
    SendSavedQTFVXRTMessages(peripheral);
    DeleteAllWZUVXRTSavedMsgs(peripheral);
}

bool TdmQtfLink::UpdatePeripheralPerform(Peripheral& peripheral, const uint8_t* record, size_t length) {
    // False tells the caller that the record was not used: no interval form is installed, or the
    // record is null or too short.
    TdmIntervals* intervals = GetTdmIntervals();
    if (intervals == nullptr || record == nullptr || length < kPeripheralRecordMinSize) return false;
    intervals->UpdatePeripheralPerform(peripheral, record, length);
    return true;
}

void TdmQtfLink::DeviceConfiguration(Peripheral& peripheral, int16_t& ssoEnabled, int32_t& deploymentType) {
    // Both results are set before the block is looked at, so they are 0 even for a peripheral
    // without a QTF block.
    ssoEnabled = 0;
    deploymentType = 0;
    QTFCtrlBlock* qtf = peripheral.GetQTFCtrlBlock();
    if (qtf == nullptr) return;
    // A plain, case-sensitive substring search. The other branch clears the flag, so a switch
    // removed from the configuration takes effect at the next call.
    if (peripheral.GetPDServiceCFGString().find("/ExtendedAgent") != std::string::npos) {
        qtf->SetExtendedAgentPeripheral(1);
        LNQTraceMessage("/ExtendedAgent switch present, setting ExtendedAgentPeripheral to TRUE");
    } else {
        qtf->SetExtendedAgentPeripheral(0);
    }
}

void TdmQtfLink::PeripheralDestroyed(Peripheral& peripheral) {
    if (GetSavedVXRTMsgCount(peripheral) > 0) DeleteAllWZUVXRTSavedMsgs(peripheral);
    // The map is keyed by address, so an entry left behind would pass to a later peripheral
    // created at the same address.
    m_Saved.erase(&peripheral);
}

TdmQtfLink* GetTdmQtfLink() {
    return g_Link;
}

void InstallTdmQtfLink() {
    static TdmQtfLink link;
    g_Link = &link;
    SetPeripheralQtfForm(&link);
    // The static initialiser runs once, so installing again does not add a second listener.
    static const bool listening = [] {
        GetPeripheralReportingListeners().pdServiceActivated.Add(
            [](Peripheral& peripheral) { GetTdmQtfLink()->DeliverSaved(peripheral); });
        return true;
    }();
    (void)listening;
}

}  // namespace tdm_qtf
