// The PD service's request, activation per MRD and deactivation (PDService); START_PD_REQ, STOP_PD_RESP and
// PD_MESSAGE_ERROR_IND.
#include <memory>
#include <mutex>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "controller/qvo_timer.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/object_array.h"
#include "kqwide/router_time/interval_reporting.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral/services/peripheral_reporting_listeners.h"
#include "operations/app_paths/app_paths.h"
#include "operations/app_paths/application_path.h"
#include "operations/kq_link/link_messages.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/pd_service/pd_service.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "reporting/pd/pass_thru.h"
#include "reporting/streams/record_stream_providers.h"
#include "statistics/peripheral/peripheral_statistics.h"

namespace {

// The one bit of the peripheral's service status that this code reads and changes; the other bits
// are kept.
constexpr int32_t kActiveBit = 1;
constexpr int32_t kAllMRDs = -1;
constexpr int32_t kStartPDSeconds = 4;
constexpr uint8_t kRequestSubHeader = 1;
constexpr uint8_t kAnswerSubHeader = 2;

// One flag for the whole process, not one per peripheral. A sent start request sets it and an
// all-MRD activation clears it. While it is set, activating a single non-voice MRD sends no
// further request.
bool g_StartPDOutstanding = false;

// %1 is filled with the peripheral id passed when the event is reported. The texts have to be
// added to the message table before that.
const platform::MessageText kPDServiceEventTexts[] = {
    {pd_service::kEventPDServiceActive, "Peripheral-data service of peripheral %1 is active."},
    {pd_service::kEventPDServiceInactive, "Peripheral-data service of peripheral %1 is no longer active."},
    {pd_service::kEventStartPDRespNoPeripheral, "START_PD_RESP for peripheral %1, which is not configured."},
    {pd_service::kEventStopPDReqNoPeripheral, "STOP_PD_REQ for peripheral %1, which is not configured."},
    {pd_service::kEventTimeReqNoPeripheral,
     "GET_PERIPHERAL_TIME_REQ for peripheral %1, which is not configured."},
    {pd_service::kEventTempIDRespNoPeripheral,
     "GET_PERIPHERAL_TEMP_ID_RESP for peripheral %1, which is not configured."},
};

// Null when there is no global information or it has no control block yet; the callers then fall
// back to a neutral answer such as no delay or no active path.
QVOCtrlBlock* ControlBlock() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
}

GlobalObject* Global() {
    GlobalInformation* info = GetGlobalInformation();
    return info != nullptr ? info->PeekGlobalObject() : nullptr;
}

bool TraceTaskOrPD() {
    GlobalObject* global = Global();
    return global != nullptr && (global->GetTraceTaskEvents() != 0 || global->GetTracePDMessages() != 0);
}

bool TraceSimplified() {
    GlobalObject* global = Global();
    return global != nullptr && global->GetTraceSimplified() != 0;
}

bool QtfActive(const Peripheral& peripheral) {
    return peripheral.GetState() == QTF_ACTIVE;
}

// The IVR peripherals of a call-manager node take no service of their own.
bool IsSimplifiedIVR(const Peripheral& peripheral, int32_t* kqClientType) {
    *kqClientType = GetQtfLinkEnvironment().Settings().KQClientType;
    // The client type is handed back even when the answer is false, because the callers trace the
    // refusal for type 51 only.
    return (*kqClientType == 51 || *kqClientType == 54) && peripheral.GetClientType() == 13;
}

// Without a control block the delay is 0, which means voice is activated at once.
int32_t ActivationDelaySeconds() {
    QVOCtrlBlock* block = ControlBlock();
    return block != nullptr ? block->GetActivationPDDelayTime() : 0;
}

bool InMaintenanceMode() {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = ControlBlock();
    // The block can only be non-null when the global information was, so the second pointer needs
    // no test of its own.
    return block != nullptr && MaintenanceMode(*block, *info).State() != MM_NONE;
}

bool KQAgentInService() {
    QVOCtrlBlock* block = ControlBlock();
    return block != nullptr && block->GetKQAgentState() != 0;
}

// Builds the body shared by the three messages: the peripheral id in two bytes, then, if asked
// for, a second number in two more. Both are cut to 16 bits.
void SendPeripheralID(uint8_t type, uint8_t subHeaderType, int32_t peripheralID, int32_t second,
                      bool withSecond) {
    std::vector<uint8_t> body(withSecond ? 4 : 2);
    platform::StoreU16(body.data(), static_cast<uint16_t>(peripheralID));
    if (withSecond) platform::StoreU16(body.data() + 2, static_cast<uint16_t>(second));
    GetLinkMessages().SendPD(type, subHeaderType, body);
}

// The MRD's statistics take the service → true when they were not active before (a peripheral without
// statistics objects goes by its own status bit).
bool ActivateMRD(Peripheral& peripheral, int32_t mrdID) {
    // The result tells callers whether something changed, so that the follow-up work is done once
    // per activation. Without a statistics object the status bit decides, and it is the caller
    // that sets that bit afterwards.
    PeripheralPerform* perform = peripheral_statistics::PerformOf(peripheral, mrdID, true);
    if (perform == nullptr) return (peripheral.GetPDServiceStatus() & kActiveBit) == 0;
    if (perform->IsPDServiceActive()) return false;
    perform->ActivatePDService();
    return true;
}

}  // namespace

namespace pd_service {

void AddEventTexts() {
    static std::once_flag once;
    // May be called before each event; the table gets the texts the first time only.
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kPDServiceEventTexts,
                                            sizeof kPDServiceEventTexts / sizeof kPDServiceEventTexts[0]);
    });
}

void SendStartPDReq(int32_t peripheralID) {
    SendPeripheralID(wzu::START_PD_REQ, kRequestSubHeader, peripheralID, 0, false);
}

void SendStopPDResp(int32_t peripheralID) {
    SendPeripheralID(wzu::STOP_PD_RESP, kAnswerSubHeader, peripheralID, 0, false);
}

void SendPDMessageErrorInd(int32_t messageType, int32_t peripheralID) {
    // The body has the peripheral id first and the message type second, the reverse of this
    // function's parameters.
    SendPeripheralID(wzu::PD_MSG_ERROR_IND, kAnswerSubHeader, peripheralID, messageType, true);
}

bool IsStartPDOutstanding() {
    return g_StartPDOutstanding;
}

void SetStartPDOutstanding(bool on) {
    g_StartPDOutstanding = on;
}

}  // namespace pd_service

// True as soon as one MRD has the service, so it does not say that voice is active.
bool PDService::IsPDServiceActive(Peripheral& peripheral) {
    return (peripheral.GetPDServiceStatus() & kActiveBit) != 0;
}

bool PDService::HasActiveApplicationPath() {
    QVOCtrlBlock* block = ControlBlock();
    return block != nullptr && AppPaths(*block).GetNumActiveApplicationPaths() > 0;
}

// Asks for the service and starts a timer for the answer. Nothing is sent while the configure
// timer is pending, when the service is already active, or for an IVR peripheral without a service
// of its own. A non-zero force lifts only the demand that the QTF be active.
void PDService::StartPDRequestTimer(Peripheral& peripheral, int32_t force) {
    QVOCtrlBlock* block = ControlBlock();
    if (block != nullptr) {
        QVOTimer* configure = block->GetTimer(kTimerConfigure);
        // Checked before force is looked at, so even a forced request waits for the configuration
        // to finish.
        if (configure != nullptr && configure->IsPending() != 0) return;
    }
    if (!QtfActive(peripheral) && force == 0) return;
    if (IsPDServiceActive(peripheral)) return;
    const int32_t id = peripheral.GetPeripheralID();
    int32_t kqClientType = -1;
    if (IsSimplifiedIVR(peripheral, &kqClientType)) {
        if (kqClientType == 51 && TraceSimplified())
            LNQTraceMessage(
                "Peripheral::StartPDRequestTimer - !INFORM! - Ignoring PD Timer Request for IVR PID:%d", id);
        return;
    }
    pd_service::SendStartPDReq(id);
    if ((LNQGetTraceMask() & 0x80) != 0)
        LNQTraceMessage("StartPDRequestTimer: Issued startup request for Peripheral %d.", id);
    // ActivatePDService cancels this timer.
    if (PeripheralTimer* timer = peripheral.GetTimer(PeripheralTimer::kStartPD))
        timer->StartSeconds(kStartPDSeconds);
    // Set only after the request has gone out; the early returns above leave the flag as it was.
    g_StartPDOutstanding = true;
}

// Takes one of three paths: all MRDs, a single non-voice MRD, or voice. The all-MRD path activates
// the non-voice members first and then runs on into the voice part, unless voice has to wait. The
// non-voice path returns before the voice part.
void PDService::ActivatePDService(Peripheral& peripheral, int32_t mrdID) {
    const int32_t id = peripheral.GetPeripheralID();
    int32_t kqClientType = -1;
    if (IsSimplifiedIVR(peripheral, &kqClientType)) {
        if (kqClientType == 51 && TraceSimplified())
            LNQTraceMessage(
                "Peripheral::ActivatePDService - !INFORM! - Ignoring PD Service Activation for IVR PID:%d",
                id);
        return;
    }
    // The service is being activated, so the request timer has nothing left to wait for.
    if (PeripheralTimer* timer = peripheral.GetTimer(PeripheralTimer::kStartPD)) timer->Cancel();
    const bool traceBegin = (LNQGetTraceMask() & 0x8) != 0;

    // The voice activation waits "ActivationPDDelayTime" seconds once; its timer's expiry comes back here
    // with the voice MRD.
    if (mrdID == kAllMRDs || (mrdID == PeripheralPerform::kVoiceMRD && QtfActive(peripheral))) {
        // With a delay of 10, an all-MRD call finds no delay timer, creates one for 10 seconds and
        // leaves voice for later. On expiry the call comes back with the voice MRD, finds the
        // timer, deletes it and activates voice.
        const int32_t delay = ActivationDelaySeconds();
        if (delay < 1 || peripheral.GetTimer(PeripheralTimer::kActivateDelayPD) != nullptr) {
            // The existence of the timer is the mark that the wait was already begun. Deleting it
            // keeps the all-MRD path from stopping at its check further down.
            peripheral.DeleteActivateDelayPDTimer();
        } else {
            peripheral.EnsureActivateDelayPDTimer()->StartSeconds(static_cast<uint32_t>(delay));
        }
    }

    if (mrdID == kAllMRDs) {
        if (traceBegin) LNQTraceMessage("BEGIN ActivatePDService For All MRD - Peripheral Pairs");
        // Cleared before the members are activated; single activations that were held back by the
        // flag may ask again from here on.
        g_StartPDOutstanding = false;
        bool activated = false;
        if (QVOCtrlBlock* block = ControlBlock()) {
            AppPaths paths(*block);
            for (int32_t i = 0; i < paths.GetNumActiveApplicationPaths(); ++i) {
                ApplicationPath* path = paths.GetActiveApplicationPath(i);
                if (path == nullptr) continue;
                // The member list is owned here and freed at the end of each turn, while the path
                // itself is only borrowed.
                std::unique_ptr<StdObjectArray> members(
                    paths.GetApplicationPathMembers(path->GetApplicationPathID()));
                for (int32_t m = 0; m < members->GetSize(); ++m) {
                    auto* member = static_cast<ApplicationPathMember*>(members->GetAt(m));
                    // Voice members are left out because voice has its own part below, with the
                    // delay and the synchronising. In the assignment ActivateMRD stands before the
                    // "||", so it is called for each matching member even when an earlier one was
                    // activated.
                    if (member->m_PeripheralID == id && member->m_MRDomainID != PeripheralPerform::kVoiceMRD)
                        activated = ActivateMRD(peripheral, member->m_MRDomainID) || activated;
                }
            }
        }
        // With no member newly activated, the status is left alone and nothing is flushed.
        if (activated) {
            peripheral.SetPDServiceStatus(peripheral.GetPDServiceStatus() | kActiveBit);
            record_streams::FlushAllRecords(peripheral);
        }
        // Voice goes no further now if its delay is running or the QTF is not active. The
        // non-voice members activated above keep their service.
        if (peripheral.GetTimer(PeripheralTimer::kActivateDelayPD) != nullptr || !QtfActive(peripheral)) {
            if (traceBegin) LNQTraceMessage("END   ActivatePDService For All MRD - Peripheral Pairs");
            return;
        }
    } else if (mrdID != PeripheralPerform::kVoiceMRD) {
        if (traceBegin)
            LNQTraceMessage("BEGIN  ActivatePDService For (MRD:%d - Peripheral:%d) Pair", mrdID, id);
        // With no service on the peripheral yet, the MRD is not activated here. The service has to
        // be requested first, and only when the agent is in service and no request is outstanding.
        if (!IsPDServiceActive(peripheral)) {
            if (!KQAgentInService()) {
                if (TraceTaskOrPD())
                    LNQTraceMessage(
                        "Peripheral::ActivatePDService - KQAgent NOT In Service. PDService NOT Activated "
                        "for AppPathMem (PID:%d-MRDID:%d).",
                        id, mrdID);
            } else if (g_StartPDOutstanding) {
                if (TraceTaskOrPD())
                    LNQTraceMessage(
                        "Peripheral::ActivatePDService - Pending START_PD_RESP for AppPathMem "
                        "(PID:%d-MRDID:%d).",
                        id, mrdID);
            } else {
                // Not forced, so nothing is sent while the QTF is inactive.
                StartPDRequestTimer(peripheral, 0);
            }
        } else if (ActivateMRD(peripheral, mrdID)) {
            // Reached only when the MRD was not active before, so a repeated call changes and
            // traces nothing.
            peripheral.SetPDServiceStatus(peripheral.GetPDServiceStatus() | kActiveBit);
            if (TraceTaskOrPD())
                LNQTraceMessage(
                    "Peripheral::ActivatePDService - Voice MRD Active already, Activating PDService for "
                    "AppPathMem (PID:%d-MRDID:%d).",
                    id, mrdID);
        }
        if (traceBegin)
            LNQTraceMessage("END  ActivatePDService For (MRD:%d - Peripheral:%d) Pair", mrdID, id);
        return;
    }

    // Voice.
    if (traceBegin) LNQTraceMessage("BEGIN ActivatePDService For Voice Peripheral - MRD Pair");
    // The voice statistics report the peripheral's interval length from here on.
    if (PeripheralPerform* voice =
            peripheral_statistics::PerformOf(peripheral, PeripheralPerform::kVoiceMRD, true))
        voice->SetHistReportInterval(GetIntervalReporting().GetCurHistIntervalTime(peripheral));
    // The steps inside run once per activation; for a voice MRD that is already active only the
    // interval above is set again.
    if (ActivateMRD(peripheral, PeripheralPerform::kVoiceMRD)) {
        // Set before the steps below, so that whatever they call already sees the peripheral as
        // active.
        peripheral.SetPDServiceStatus(peripheral.GetPDServiceStatus() | kActiveBit);
        pd_service::AddEventTexts();
        LNQ::ReportEventI1(pd_service::kEventPDServiceActive, 0, 0, id);
        LNQTraceMessage("Peripheral::ActivatePDService - voice PD service of Peripheral %d activated", id);
        GlobalInformation* info = GetGlobalInformation();
        if (QVOCtrlBlock* block = ControlBlock())
            MaintenanceMode(*block, *info).EndMaintenanceModeIfServicesActive();
        // Read after the attempt to end maintenance mode. If this peripheral was the last one
        // missing, the mode is over by now and the full synchronising takes place.
        const bool maintenance = InMaintenanceMode();
        if (!maintenance) {
            if (traceBegin) LNQTraceMessage("BEGIN ActivatePDService - SyncAgentStateTable");
            // Left out in maintenance mode, as the same flag also changes the argument for table 1
            // below.
            GetPeripheralAgentServices().SyncAgentStateTable(peripheral, 1);
            if (traceBegin) LNQTraceMessage("END   ActivatePDService - SyncAgentStateTable");
        }
        // The replay starts before the listeners are told and before the records are flushed;
        // DeactivatePDService undoes it with Reset.
        PassThru::StartReplay(id);
        // The interval tables' restore and the queued missing-data requests of the peripheral.
        GetPeripheralReportingListeners().pdServiceActivated.Notify(peripheral);
        record_streams::FlushAllRecords(peripheral);
        if (traceBegin) LNQTraceMessage("BEGIN ActivatePDService - SyncTable");
        // Table 1 alone depends on maintenance mode: it gets 0 during the mode and 1 otherwise.
        peripheral.SyncTable(1, maintenance ? 0 : 1);
        // These tables are synchronised in the order listed, which is not the numeric one.
        for (int32_t table : {2, 4, 8, 13, 10}) peripheral.SyncTable(table, 1);
        if (traceBegin) LNQTraceMessage("END   ActivatePDService - SyncTable");
    }
    if (traceBegin)
        LNQTraceMessage(mrdID == kAllMRDs ? "END   ActivatePDService For All MRD - Peripheral Pairs"
                                          : "END   ActivatePDService For Voice Peripheral - MRD Pair");
}

// Takes the service from one MRD or from all of them. The peripheral itself counts as inactive
// only when no MRD is left with the service. A non-zero keep leaves the records unflushed.
void PDService::DeactivatePDService(Peripheral& peripheral, int32_t mrdID, int32_t keep) {
    const int32_t id = peripheral.GetPeripheralID();
    if (mrdID == kAllMRDs) {
        // A peripheral without a statistics manager has no MRD objects to switch off, but the rest
        // of the work, down to the status bit, is still done.
        if (peripheral_statistics::FindManager(peripheral) != nullptr)
            for (PeripheralPerform* perform : peripheral_statistics::PerMRDPerforms(peripheral))
                perform->DeactivatePDService();
        // The pass-through state and the delay timer belong to voice, so they are dropped here and
        // for the voice MRD below, but not for other MRDs. Without the timer a pending voice
        // activation does not come back.
        PassThru::Reset(id);
        peripheral.DeleteActivateDelayPDTimer();
    } else {
        PeripheralPerform* perform = peripheral_statistics::FindManager(peripheral) != nullptr
                                         ? peripheral_statistics::PerformOf(peripheral, mrdID, false)
                                         : nullptr;
        // No statistics object for this MRD means there is nothing to take away, and the
        // peripheral's status stays as it is.
        if (perform == nullptr) return;
        perform->DeactivatePDService();
        if (mrdID == PeripheralPerform::kVoiceMRD) {
            PassThru::Reset(id);
            peripheral.DeleteActivateDelayPDTimer();
        }
        // If voice is stopped while another MRD is still active, the method ends here: no flush,
        // no event, and the status bit stays set.
        for (PeripheralPerform* other : peripheral_statistics::PerMRDPerforms(peripheral))
            if (other->IsPDServiceActive()) return;
    }
    if (keep == 0) record_streams::FlushAllRecords(peripheral);
    // Remembered before the bit is cleared, so a second deactivation does not report the event
    // again.
    const bool wasActive = IsPDServiceActive(peripheral);
    // Clears the lowest bit only: a status of 5 becomes 4.
    peripheral.SetPDServiceStatus(peripheral.GetPDServiceStatus() & ~kActiveBit);
    if (wasActive) {
        pd_service::AddEventTexts();
        LNQ::ReportEventI1(pd_service::kEventPDServiceInactive, 0, 0, id);
    }
}
