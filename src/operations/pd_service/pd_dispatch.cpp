// ProcessPDMsgs: the PD messages of the central controller (class 130), one table row per type: the bytes
// its record needs, whether a peripheral id leads it and what a missing peripheral reports, and its handler.
// A record shorter than its row says is refused before any field is read.
#include <cstdio>
#include <map>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/pd_control_messages.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "operations/kq_link/kq_link.h"
#include "operations/kq_link/maintenance_mode.h"
#include "operations/kq_link/maintenance_mode_form.h"
#include "operations/pd_service/pd_service.h"
#include "platform/byte_order.h"
#include "routing/requests/router_queue.h"

namespace {

using pd_service::kEventStartPDRespNoPeripheral;
using pd_service::kEventStopPDReqNoPeripheral;
using pd_service::kEventTempIDRespNoPeripheral;
using pd_service::kEventTimeReqNoPeripheral;

// A null result covers four cases alike: no global information, no control block, no peripheral
// under that id, or an object that is not a Peripheral. ProcessPDMsgs therefore reports them all
// as a missing peripheral.
Peripheral* PeripheralOfID(int32_t peripheralID) {
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr) return nullptr;
    return dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID));
}

// Unpacks a 32-bit DOS date and time: the high half holds year since 1980, month and day, the low
// half hours, minutes and two-second steps. A low half of 0x73CA gives 14, 30 and 10, so it prints
// 14:30:20. A value of 0 prints 00/00/1980 00:00:00.
std::string DosText(uint32_t dos) {
    char text[32];
    // The bit masks limit each field to its printed width, and the year ends at 2107, so the text
    // is always 19 characters and fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "%02u/%02u/%04u %02u:%02u:%02u", (dos >> 21) & 0xF, (dos >> 16) & 0x1F,
                  1980 + (dos >> 25), (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
    return text;
}

// Decode is given a full kSize range without a check here, because the START_PD_RESP row makes
// ProcessPDMsgs refuse anything shorter. A new caller has to guarantee the same length.
void ProcessStartPDResp(Peripheral& peripheral, const uint8_t* record) {
    pd_control::StartPDResp resp;
    pd_control::Decode(record, record + pd_control::StartPDResp::kSize, &resp);
    // Only status 1 counts as granted. With any other value the peripheral's service is left as it
    // was.
    if (resp.status != 1) {
        // The request timer keeps asking.
        LNQTraceMessage("ProcessStartPDResp: PD service of Peripheral %d refused (status %d)",
                        resp.peripheralID, resp.status);
        return;
    }
    // Activation may not take effect at once, so the service is asked for its state afterwards,
    // and the trace tells an active service from one that is granted but still waiting.
    GetPeripheralDataService().ActivatePDService(peripheral, -1);
    if (GetPeripheralDataService().IsPDServiceActive(peripheral))
        LNQTraceMessage("ProcessStartPDResp: PD service of Peripheral %d active", resp.peripheralID);
    else
        LNQTraceMessage("ProcessStartPDResp: PD service of Peripheral %d granted, its activation waits",
                        resp.peripheralID);
}

// Handles the controller's stop in a fixed order: the service is deactivated, the request timer is
// started so that the service is asked for again, and only then is the stop answered. The answer
// thus goes out when the deactivation call has already returned.
void ProcessStopPDReq(Peripheral& peripheral) {
    // The call with an mrdID and a keep argument needs the PDService type, so the installed
    // service is cast first. Another implementation gets the plain one-argument deactivation
    // instead.
    if (auto* service = dynamic_cast<PDService*>(&GetPeripheralDataService()))
        service->DeactivatePDService(peripheral, -1, 0);
    else
        GetPeripheralDataService().DeactivatePDService(peripheral);
    GetPeripheralDataService().StartPDRequestTimer(peripheral, 0);
    pd_service::SendStopPDResp(peripheral.GetPeripheralID());
}

// This row asks for no peripheral lookup, so an id unknown to this controller is still traced and
// can still reach the maintenance form.
void ProcessMaintModePeripheralClosedResp(const uint8_t* record) {
    pd_control::MaintModePeripheralClosedResp resp;
    pd_control::Decode(record, record + pd_control::MaintModePeripheralClosedResp::kSize, &resp);
    LNQTraceMessage("ProcessMaintModePeripheralClosedResp:MRDID %d, PeripheralID %d, Closed %d", resp.mrdID,
                    resp.peripheralID, resp.closed);
    // Only a closed value of 1 moves maintenance mode on. Any other value ends here, with the
    // trace as its sole effect.
    if (resp.closed != 1) return;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr) return;
    // The form receives just the control block. The mrdID and peripheral id of the response are
    // used for the trace and go no further.
    GetMaintenanceModeForm().PeripheralClosed(*block);
}

// The table is built on the first call, so RegisterPDType can be used before any message has
// arrived, whatever the order of static initialisation. Lookup, registration and removal all work
// on this one map.
std::map<uint8_t, pd_service::PDTypeHandler>& Rows() {
    static std::map<uint8_t, pd_service::PDTypeHandler> rows = [] {
        using pd_service::PDTypeHandler;
        // Each row gives, in order: minimum record size, peripheral id first, event for a missing
        // peripheral, optional event text, whether failures are answered with an error indication,
        // and the handler. A handler may dereference its Peripheral pointer only if the second
        // value is true; otherwise it receives null.
        std::map<uint8_t, PDTypeHandler> t;
        t[wzu::START_PD_RESP] = {pd_control::StartPDResp::kSize,
                                 true,
                                 kEventStartPDRespNoPeripheral,
                                 nullptr,
                                 true,
                                 [](Peripheral* p, const uint8_t* r, size_t) { ProcessStartPDResp(*p, r); }};
        // Two bytes are enough because the record is used for its leading peripheral id alone,
        // which ProcessPDMsgs has already resolved when the handler runs.
        t[wzu::STOP_PD_REQ] = {
            2,       true, kEventStopPDReqNoPeripheral,
            nullptr, true, [](Peripheral* p, const uint8_t*, size_t) { ProcessStopPDReq(*p); }};
        // The four bytes are two 16-bit values, the peripheral id at offset 0 and the refused
        // message type at offset 2. Error answers are off, so a short error indication is never
        // answered with another one.
        t[wzu::PD_MSG_ERROR_IND] = {4, false, 0, nullptr, false, [](Peripheral*, const uint8_t* r, size_t) {
                                        // The indication leaves a mark only when trace bit 0x80 is
                                        // set; otherwise it is consumed silently.
                                        if ((LNQGetTraceMask() & 0x80) != 0)
                                            LNQTraceMessage(
                                                "PD_MESSAGE_ERROR_IND: PeripheralData error message "
                                                "indicated for PeripheralID %d MsgType %d.",
                                                platform::LoadU16(r), platform::LoadU16(r + 2));
                                    }};
        // Six bytes cover the 16-bit id and the 32-bit value at offset 2 that is handed to the
        // peripheral. A peripheral that is not in QTF_ACTIVE is not asked, and no error indication
        // is sent for it.
        t[wzu::GET_PERIPHERAL_TIME_REQ] = {
            6, true, kEventTimeReqNoPeripheral, nullptr, true, [](Peripheral* p, const uint8_t* r, size_t) {
                if (p->GetState() == QTF_ACTIVE)
                    p->GetPeripheralTimeReq(static_cast<int32_t>(platform::LoadU32(r + 2)));
            }};
        // The id sits at offset 0 and the DOS time at offset 4, hence eight bytes. The handler
        // only traces, so an unknown id needs no lookup or event.
        t[wzu::HH_TABLE_UPDATE_COMPLETE_IND] = {
            8, false, 0, nullptr, false, [](Peripheral*, const uint8_t* r, size_t) {
                const uint32_t dos = platform::LoadU32(r + 4);
                LNQTraceMessage(
                    "ProcessPeriphTableUpdateComplete: - !INFORM! - "
                    "PID:%d Logger reported DateTime = %s (0x%x)",
                    platform::LoadU16(r), DosText(dos).c_str(), dos);
            }};
        // The two 32-bit bounds of the range lie at offsets 8 and 12, so the last byte read is
        // number 16, which sets the record size.
        t[wzu::GET_PERIPHERAL_TEMP_ID_RESP] = {16,
                                               true,
                                               kEventTempIDRespNoPeripheral,
                                               nullptr,
                                               true,
                                               [](Peripheral* p, const uint8_t* r, size_t) {
                                                   PeripheralAgents::Of(*p).SetTemporaryIDRange(
                                                       static_cast<int32_t>(platform::LoadU32(r + 8)),
                                                       static_cast<int32_t>(platform::LoadU32(r + 12)));
                                               }};
        // A size of 0 lets a record of any length through, even an empty one. The handler passes
        // both ends of the record on, and the length has to be judged by the receiver.
        t[wzu::CTRLR_SYNC_TABLE_REQ] = {
            0, false, 0, nullptr, false, [](Peripheral*, const uint8_t* r, size_t n) {
                // The central controller's table resend request: the control block
                // answers it.
                GlobalInformation* info = GetGlobalInformation();
                QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
                if (block != nullptr) KQLink(*block, *info).ProcessCtrlrSyncTableReq(r, r + n);
            }};
        // Same layout as the peripheral's completion message above, except that the leading 16-bit
        // value is traced as an LCID and not as a peripheral id.
        t[wzu::CTRLR_HH_TABLE_UPDATE_COMPLETE_IND] = {
            8, false, 0, nullptr, false, [](Peripheral*, const uint8_t* r, size_t) {
                const uint32_t dos = platform::LoadU32(r + 4);
                LNQTraceMessage(
                    "ProcessCtrlrTableUpdateComplete: - !INFORM! - LCID:%d Logger reported DateTime = "
                    "%s (0x%x)",
                    platform::LoadU16(r), DosText(dos).c_str(), dos);
            }};
        // The row exists so that this type is quietly traced. KnownType does not list it, so
        // without the row it would be reported as an invalid message.
        t[wzu::DEVICE_TARGET_ABORT_IND] = {
            0, false, 0, nullptr, false, [](Peripheral*, const uint8_t*, size_t) {
                LNQTraceMessage(
                    "QVOCtrlBlock::ProcessPDDeviceTargetAbortInd - "
                    "obsolete message ignored");
            }};
        // The handler ignores the peripheral, yet the lookup still matters: a record for an
        // unknown id is stopped before the handler sees it. This is the one built-in row with an
        // event text, so its report uses the variant with a string.
        t[wzu::SKILLGROUP_CALLS_QUEUED_IND] = {
            2,
            true,
            kEventPDMessageNoPeripheral,
            "ProcessRouterCallsInQueue Message",
            true,
            [](Peripheral*, const uint8_t* r, size_t n) { ProcessSkillGroupCallsQueuedInd(r, n); }};
        t[wzu::MAINT_MODE_PERIPHERAL_CLOSED_RESP] = {
            pd_control::MaintModePeripheralClosedResp::kSize,
            false,
            0,
            nullptr,
            false,
            [](Peripheral*, const uint8_t* r, size_t) { ProcessMaintModePeripheralClosedResp(r); }};
        return t;
    }();
    return rows;
}

// The index is the message type, so entry 5 is START_PD_RESP. The nullptr entries hold the places
// of unnamed numbers; dropping one would shift every name after it.
constexpr const char* kTypeNames[] = {
    nullptr,
    "CONFIGURE_PD_REQ",
    "CONFIGURE_PD_RESP",
    "CONFIGURE_PD_UPDATE_IND",
    "START_PD_REQ",
    "START_PD_RESP",
    "STOP_PD_REQ",
    "STOP_PD_RESP",
    "SYNC_TABLE_REQ",
    "SYNC_TABLE_RESP",
    "TABLE_UPDATE_IND",
    "TABLE_UPDATE_SYNC_IND",
    "TABLE_UPDATE_SYNC_COMPLETE_IND",
    "TABLE_UPDATE_HH_IND",
    "PD_MESSAGE_ERROR_IND",
    "GET_PERIPHERAL_TIME_REQ",
    "GET_PERIPHERAL_TIME_RESP",
    "CALLS_CLOSED_IND",
    "TABLE_UPDATE_PASSTHRU_IND",
    "HH_TABLE_UPDATE_COMPLETE_IND",
    "GET_PERIPHERAL_TEMP_ID_REQ",
    "GET_PERIPHERAL_TEMP_ID_RESP",
    "CTRLR_SYNC_TABLE_REQ",
    "CTRLR_SYNC_TABLE_RESP",
    "CTRLR_TABLE_UPDATE_IND",
    "CTRLR_TABLE_UPDATE_SYNC_IND",
    "CTRLR_TABLE_UPDATE_SYNC_COMPLETE_IND",
    "CTRLR_TABLE_UPDATE_HH_IND",
    "CTRLR_HH_TABLE_UPDATE_COMPLETE_IND",
    "AGENT_STATE_TRACE_IND",
    "AGENT_LOGOUT_IND",
    "AGENT_SKILL_GROUP_LOGOUT_IND",
    "DEVICE_TARGET_PRE_CALL_IND",
    "DEVICE_TARGET_ABORT_IND",
    "AGENT_UNAVAILABLE_REQ",
    "AGENT_UNAVAILABLE_RESP",
    nullptr,
    nullptr,
    "SKILLGROUP_CALLS_QUEUED_IND",
    nullptr,
    "ADD_ONE_TASK_LIMIT_OVERRIDE_RESP",
    "LEGACY_PRE_CALL_IND",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "AGENT_ATTRIBUTE_LOGIN_REQ",
    "AGENT_ATTRIBUTE_LOGIN_RESP",
    "AGENT_ATTRIBUTE_SG_ASSIGNMENT_IND",
    "MAINT_MODE_PERIPHERAL_CLOSED_REQ",
    "MAINT_MODE_PERIPHERAL_CLOSED_RESP",
};

// Types of the table that later subsystems handle (device-target and legacy pre-calls, call information,
// agent answers and skill-group assignments): known, so not invalid, while no handler is registered.
bool KnownType(int32_t type) {
    // Asked only after the row lookup has failed, and it decides nothing but which trace is
    // written. Once a handler is registered for a listed type, its entry here simply stops being
    // reached.
    return type == wzu::DEVICE_TARGET_PRE_CALL_IND || type == wzu::AGENT_UNAVAILABLE_RESP ||
           type == wzu::ADD_ONE_TASK_LIMIT_OVERRIDE_RESP || type == wzu::LEGACY_PRE_CALL_IND || type == 50 ||
           type == wzu::AGENT_ATTRIBUTE_LOGIN_RESP || type == wzu::AGENT_ATTRIBUTE_SG_ASSIGNMENT_IND;
}

}  // namespace

namespace pd_service {

// An existing row wins: for a type already in the table the result is false and the new handler is
// discarded. Replacing a row means calling UnregisterPDType first.
bool RegisterPDType(uint8_t type, PDTypeHandler handler) {
    return Rows().emplace(type, std::move(handler)).second;
}

// Built-in rows can be removed too, and they do not come back, since the table is filled once. A
// handler must not remove its own type while it runs, because ProcessPDMsgs still holds a
// reference to that row.
void UnregisterPDType(uint8_t type) {
    Rows().erase(type);
}

const char* PDMsgTypeName(int32_t type) {
    if (type >= 0 && type < static_cast<int32_t>(std::size(kTypeNames)) && kTypeNames[type] != nullptr)
        return kTypeNames[type];
    // The buffer is per thread and reused, so the returned text lasts until the next unnamed type
    // is looked up on the same thread. The longest text, with an eleven-character negative number,
    // needs 30 of the 40 bytes.
    static thread_local char unknown[40];
    std::snprintf(unknown, sizeof unknown, "<Unknown Message %d>", type);
    return unknown;
}

void ProcessPDMsgs(const XrbHeader& header, const uint8_t* body) {
    // (The intake's frame traces the message's BEGIN and END lines and runs it in a Zelvo batch.)
    const int32_t type = header.messageType;
    const char* name = PDMsgTypeName(type);
    const auto found = Rows().find(static_cast<uint8_t>(type));
    if (found == Rows().end()) {
        if (KnownType(type))
            LNQTraceMessage("ProcessPDMsgs - %s from source %d has no handler yet: dropped", name,
                            header.source);
        else
            QVOTraceMessage(4,
                            "ProcessPDMsgs - Invalid PeripheralData message %d,%d received from source %d.",
                            type, header.messageClass, header.source);
        return;
    }
    const PDTypeHandler& row = found->second;
    const uint8_t* stop = body != nullptr ? body + header.bodyLength : nullptr;
    // Sizes are measured after the sub-header, so the rows count record bytes only. A null body or
    // a null result here is treated as a short message, even for rows whose size is 0.
    const uint8_t* record = body != nullptr ? ic::SkipSubHeader(body, stop) : nullptr;
    const size_t length = record != nullptr ? static_cast<size_t>(stop - record) : 0;
    if (record == nullptr || length < row.recordSize) {
        // A short message: answered when its peripheral id can still be read.
        if (row.errorAnswer && record != nullptr && length >= 2) {
            SendPDMessageErrorInd(type, platform::LoadU16(record));
        } else {
            // The record's own bytes, after the sub-header, against the size the row needs.
            LNQTraceMessage("ProcessPDMsgs: %s of %zu bytes is shorter than its record (%zu bytes): dropped",
                            name, length, row.recordSize);
        }
        return;
    }
    Peripheral* peripheral = nullptr;
    // The size check above is the sole guard for this 16-bit read, so a row that sets
    // peripheralFirst has to ask for at least 2 bytes.
    if (row.peripheralFirst) {
        const int32_t id = platform::LoadU16(record);
        peripheral = PeripheralOfID(id);
        if (peripheral == nullptr) {
            AddEventTexts();
            if (row.missingText != nullptr)
                LNQ::ReportEventI1S1(row.missingEvent, 0, 0, id, row.missingText);
            else
                LNQ::ReportEventI1(row.missingEvent, 0, 0, id);
            // The missing peripheral is reported locally as an event and, if the row says so, also
            // to the sender, with the id it used.
            if (row.errorAnswer) SendPDMessageErrorInd(type, id);
            return;
        }
    }
    row.handle(peripheral, record, length);
}

}  // namespace pd_service
