/*
 * Finds the call a CSTA event refers to, applies the stale-trunk rule to it, and answers small
 * questions about devices, peripherals and calls. The lookups that take a new trunk end in
 * CSTAFindActiveCall, which goes on to CSTACheckTrunkReuse when there is both a call and a trunk
 * to compare. That check may end the call, so a handler must go on with the returned pointer and
 * not with one it held before. A null result means either that no call was found or that a stale
 * one was just ended.
 */
#include "events/dispatch/csta_lookups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/service_perform.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

namespace {

// Stale-trunk traces of the two forms.
void ReportStaleTrunk(const char* function, int32_t eventType, int32_t peripheralID, int32_t oldTrunk,
                      int32_t newTrunk, int32_t callID) {
    // Types 57, 59, 64 and 83 have an LNQ event of their own; 62 and the rest are written as trace
    // text, where the calling function's name is included.
    switch (eventType) {
        case 57:
            LNQEventI4(kEventStaleTrunkDelivered, 0, 0, peripheralID, oldTrunk, newTrunk, callID);
            return;
        case 59:
            LNQEventI4(kEventStaleTrunkEstablished, 0, 0, peripheralID, oldTrunk, newTrunk, callID);
            return;
        case 64:
            LNQEventI4(kEventStaleTrunkQueued, 0, 0, peripheralID, oldTrunk, newTrunk, callID);
            return;
        case 83:
            LNQEventI4(kEventStaleTrunkRouteRequest, 0, 0, peripheralID, oldTrunk, newTrunk, callID);
            return;
        case 62:
            LNQTraceMessage(
                "%s: Stale trunk assignment for CSTA_NETWORK_REACHED (PID=%d) OldTrunk=%d,NewTrunk=%d,"
                "CallID=%d).",
                function, peripheralID, oldTrunk, newTrunk, callID);
            return;
        default:
            LNQTraceMessage(
                "%s: Stale trunk assignment for cstaEventType %d (PID=%d) OldTrunk=%d,NewTrunk=%d,"
                "CallID=%d).",
                function, eventType, peripheralID, oldTrunk, newTrunk, callID);
    }
}

}  // namespace

// Needs a call and a real new trunk, which the inline callers make sure of: a newTrunk of -1 would
// differ from a held trunk 12 and end a good call.
Call* CSTACheckTrunkReuse(const char* function, Peripheral& peripheral, int32_t eventType, Call* call,
                          int32_t newTrunk, bool outbound) {
    // The QTF's switch is looked up only for a call with a trunk to check.
    QTFCtrlBlock* block = CSTAGetQTFCtrlBlock(&peripheral);
    // A peripheral without a control block keeps the check switched on.
    if (block != nullptr && block->GetDisableTrunkReuseCheck() != 0) return call;
    const int32_t oldTrunk = outbound ? call->GetOutboundTrunkNumber() : call->GetTrunkNumber();
    // A call with no trunk yet has nothing to contradict. Held 12 and new 12 returns the call;
    // held 12 and new 15 goes on to end it.
    if (oldTrunk == -1 || oldTrunk == newTrunk) return call;
    ReportStaleTrunk(function, eventType, peripheral.GetPeripheralID(), oldTrunk, newTrunk,
                     call->GetCallID());
    // Comes after the report, which still reads the call's id.
    GetCallEnding().EndCall(*call, 1, 1);
    return nullptr;
}

Call* CSTAFindCallByConnectionIDObj(Peripheral& peripheral, int32_t eventType,
                                    const ConnectionIDObj& connection, int32_t newTrunk) {
    // An id of -1 names no call, so the table is not searched.
    if (connection.GetCallID() == -1) return nullptr;
    CSTAConnectionRecord record;
    connection.GetConnectionID(&record);
    return CSTAFindCallByConnection(peripheral, eventType, record, newTrunk);
}

// Used as the filter of CSTAFindCallByCallID. For call id 500, a destination id of -1 passes, and
// so does destination 500 with the blind device; destination 500 with another device, or
// destination 501, does not.
bool CSTACallNamedByCallID(const Call& call, int32_t callID) {
    // The blind connection's device (the call id is compared apart), as MakeConnectionIDRecord makes it.
    static constexpr CSTAConnectionRecord kBlind = [] {
        CSTAConnectionRecord record;
        for (size_t i = 0; kBlindConnection[i] != '\0'; ++i) record.deviceID[i] = kBlindConnection[i];
        return record;
    }();
    const ConnectionIDObj& destination = call.GetDestinationConnection();
    return destination.GetCallID() == -1 ||
           (destination.GetCallID() == callID && destination.CompareDevice(&kBlind) == 0);
}

// CSTAFindCallByAnyConnection also arrives here when its first lookup has just ended a stale call,
// since that too gives null.
Call* CSTAFindCallBySourceOrDestination(Peripheral& peripheral, int32_t eventType,
                                        const CSTAConnectionRecord& connection, int32_t newTrunk) {
    Call* call = GetActiveCallTable().FindCallBySourceOrDestination(peripheral, connection);
    return CSTAFindActiveCall(peripheral, eventType, call, newTrunk);
}

// Skips the stale-trunk rule, so the call comes back whatever trunk it holds.
Call* CSTAGetCallByCallID(Peripheral& peripheral, int32_t callID) {
    return GetActiveCallTable().FindCall(peripheral, callID);
}

// ---- predicates and helpers ----

bool IsDialerCustomerCallType(int32_t type) {
    // Shares no value with the reservation types below: 17 and 32 to 37 belong here, 18 and 27 to
    // 31 there.
    return type == 7 || type == 17 || (type >= 32 && type <= 37);
}

bool IsDialerReservationCallType(int32_t type) {
    return type == 18 || (type >= 27 && type <= 31);
}

bool IsIPPeripheral(const Peripheral* peripheral) {
    if (peripheral == nullptr) return false;
    const int32_t type = peripheral->GetClientType();
    // Separate values, not a range: 53 gives false.
    return type == 30 || type == 51 || type == 52 || type == 54;
}

bool IsVRUPeripheral(const Peripheral* peripheral) {
    return peripheral != nullptr && peripheral->GetClientType() == 13;
}

int32_t CSTATrunkNumberFromDevice(const CSTAExtendedDevice& device) {
    // An empty id is refused before parsing, so it cannot pass for a trunk number. The -1 is also
    // what the lookups take as "no new trunk", so it can be handed on as it is.
    if (!IsDeviceIDProvided(device) || !IsTrunkDevice(device) || device.deviceID[0] == '\0') return -1;
    return static_cast<int32_t>(ParseHexOrDecimal(device.deviceID));
}

std::string CSTAExtensionFromDevice(const CSTAExtendedDevice& device) {
    if (!IsStationDevice(device)) return {};
    // A plain instrument (no "." parts, at most 63 characters) is the whole text; the parted or long
    // forms take the full split, with its warnings.
    // One pass finds the text's end or its first '.' (a field without either is a long form).
    const size_t length = platform::FieldTextEnd(device.deviceID, kDeviceIDFieldSize, '.');
    const bool dotted = length < kDeviceIDFieldSize && device.deviceID[length] == '.';
    // An instrument of 16 or more characters gives an empty string rather than a cut one, which
    // could name another extension: "4001" is returned whole, 20 characters without a dot give
    // nothing.
    if (!dotted && length <= 63) return length >= 16 ? std::string() : std::string(device.deviceID, length);
    char instrument[64] = {};
    // Reached by dotted text and by text that fills the field. A failed split gives an empty
    // string, and the length limit is applied again to the part split off.
    if (DisassembleDeviceID(device.deviceID, instrument, nullptr, nullptr, nullptr) != 0) return {};
    if (std::strlen(instrument) >= 16) return {};
    return instrument;
}

int32_t CSTANetworkTransferCause(const Call* call) {
    // The order matters: a call that is both a network and a blind consult gives 1055. No call at
    // all gives 1028.
    if (call != nullptr && call->IsNetworkConsult()) return 1055;
    if (call != nullptr && call->IsBlindConsult()) return 1034;
    return 1028;
}

QTFCtrlBlock* CSTAGetQTFCtrlBlock(const Peripheral* peripheral) {
    return call_env::QtfBlockOf(peripheral);
}

int32_t CSTATakeServicePeripheralNumber(Call* call) {
    if (call == nullptr) return -1;
    StdObjectBase* object = call->GetService();
    // A service that is a ServicePerform answers with its own number; with no service, or one of
    // another type, the number held by the call is used.
    if (const auto* service = object != nullptr ? dynamic_cast<const ServicePerform*>(object) : nullptr)
        return service->GetPeripheralNumber();
    return call->GetServicePeripheralNumber();
}

namespace {
// Null equals nothing, not even another null, so two calls that both lack an agent do not count as
// having the same one.
bool Equal(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
}  // namespace

bool CSTASameDestinationAgent(const Call* a, const Call* b) {
    return a != nullptr && b != nullptr && Equal(a->GetDestinationAgentID(), b->GetDestinationAgentID());
}

bool CSTANoSourceAgentData(const Call* a, const Call* b) {
    // The id and the extension may come from different calls: an id on one and an extension on the
    // other already make the result false, while ids alone leave it true.
    const bool anyID = (a != nullptr && a->GetSourceAgentID() != nullptr) ||
                       (b != nullptr && b->GetSourceAgentID() != nullptr);
    const bool anyExtension = (a != nullptr && a->GetSourceAgentExtension() != nullptr) ||
                              (b != nullptr && b->GetSourceAgentExtension() != nullptr);
    return !(anyID && anyExtension);
}

bool CSTASameSourceAgent(const Call* a, const Call* b) {
    if (a == nullptr || b == nullptr) return false;
    // Either match is enough, so calls with different ids but the same extension still count as
    // the same agent.
    if (Equal(a->GetSourceAgentID(), b->GetSourceAgentID())) return true;
    return Equal(a->GetSourceAgentExtension(), b->GetSourceAgentExtension());
}

bool CSTAIsInboundCall(const Call* call) {
    return call != nullptr && call->IsInboundCall();
}

void CSTAUpdateCOCPointers(const char* label, Call* original, Call* consult) {
    // A call must not become its own consultation original, so the same call given twice changes
    // nothing.
    if (original == nullptr || consult == nullptr || original == consult) return;
    if ((LNQGetTraceMask() & 0x40) != 0) {
        LNQTraceMessage("%s-UpdateCOCPointers Original(%d) Consult(%d)", label != nullptr ? label : "",
                        original->GetCallID(), consult->GetCallID());
    }
    consult->GetConsultCallOrigSourceConnection().CopyConnectionID(original->GetSourceConnection());
    consult->GetConsultCallOrigDestinationConnection().CopyConnectionID(original->GetDestinationConnection());
    consult->SetConsultationOriginalCall(original);
}

bool ValidUserToUserInformation(const uint8_t* record, size_t available) {
    // The four bytes are the type and length words, which must be there before they are loaded.
    if (record == nullptr || available < 4) return false;
    const int16_t type = static_cast<int16_t>(platform::LoadU16(record));
    const int16_t length = static_cast<int16_t>(platform::LoadU16(record + 2));
    if (type != 4) return false;
    // Read as signed, so a stored 0xFFFF is -1 and is refused here. A wrong type is refused above
    // without a trace.
    if (length < 0 || length > 131) {
        QVOTraceMessage(FAIL_CSTA, "ValidUserToUserInformation - Invalid length %d provided.", length);
        return false;
    }
    // The text is read bounded by its field (132 bytes) and by the bytes there are.
    const size_t field = std::min<size_t>(available - 4, 132);
    const size_t textLength = strnlen(reinterpret_cast<const char*>(record + 4), field);
    // A terminator must lie within the bytes there are. With 10 available the field is 6: five
    // characters and a zero pass, six characters fail. With exactly 4 available the field is 0,
    // which also fails.
    if (textLength >= 132 || textLength == field) {
        QVOTraceMessage(FAIL_CSTA, "ValidUserToUserInformation - Invalid length check %d %d.", length,
                        static_cast<int32_t>(textLength));
        return false;
    }
    return true;
}

void CSTAReportUnknownCall(uint32_t eventID, int32_t peripheralID, int32_t callID, int32_t trunk,
                           const char* device, int32_t service) {
    char text[82];
    std::snprintf(text, sizeof text, "%s\\%d\\", device != nullptr ? device : "", service);
    LNQEventI3S1(eventID, 0, 0, peripheralID, callID, trunk, text);
}

void CopyDeviceText(std::string* target, const char* text) {
    // Emptied before the text is read, so the text must not point into the target itself. A null
    // text leaves the target empty.
    target->clear();
    if (text != nullptr) target->assign(text, strnlen(text, 63));
}
