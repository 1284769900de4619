#include "events/dispatch/csta_dispatcher.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <typeinfo>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/device_target/device_target_call.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

QVO_SEAM_DEFINE(CstaEventHandlers)

namespace {

using P = CstaPreparation;
using L = CstaCallLookup;

// One row per handled class and type; a type of no row traces its class's invalid-type text.
constexpr CstaHandlerRow kRows[] = {
    // class 3: requests of the switch
    // The route request finds its peripheral itself: an unknown one is refused to the QTF.
    {3, 83, "CSTARouteRequest", P::kHeaderOnly, L::kNone, nullptr},
    {3, 85, "CSTAReRouteRequest", P::kUnsupported, L::kNone,
     "CSTAReRouteRequest - Unsupported message requested."},
    {3, 91, "CSTAEscapeSvcReqEvent", P::kUnsupported, L::kNone,
     "CSTAEscapeSvcReqEvent - Unsupported interface!"},
    {3, 108, "CSTASysStatReqEvent", P::kUnsupported, L::kNone,
     "CSTASysStatReqEvent - Unsupported interface!"},
    // class 4: unsolicited events
    {4, 54, "CSTACallClearedEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 55, "CSTAConferenced", P::kNoCallCheck, L::kNone, nullptr},
    {4, 56, "CSTAConnectionClearedEvent", P::kCallEvent, L::kByAnyConnection, nullptr},
    {4, 57, "CSTADeliveredEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 58, "CSTADivertedEvent", P::kCallEvent, L::kByConnection, nullptr},
    {4, 59, "CSTAEstablishedEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 60, "CSTAFailedEvent", P::kCallEvent, L::kByConnection, nullptr},
    {4, 61, "CSTAHeldEvent", P::kCallEvent, L::kByConnection, nullptr},
    {4, 62, "CSTANetworkReachedEvent", P::kCallEvent, L::kByAnyConnection, nullptr},
    {4, 63, "CSTAOriginatedEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 64, "CSTAQueuedEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 65, "CSTARetrieveEvent", P::kCallEvent, L::kByConnection, nullptr},
    {4, 66, "CSTAServiceInitiatedEvent", P::kCallEvent, L::kByCallID, nullptr},
    {4, 67, "CSTATransferred", P::kNoCallCheck, L::kNone, nullptr},
    {4, 68, "CSTACallInformationEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 69, "CSTADoNotDisturbEvent", P::kUnsupported, L::kNone,
     "CSTADoNotDisturbEvent - Unsupported interface!"},
    {4, 70, "CSTAForwardingEvent", P::kUnsupported, L::kNone, "CSTAForwardingEvent - Unsupported interface!"},
    {4, 71, "CSTAMessageWaitingEvent", P::kUnsupported, L::kNone,
     "CSTAMessageWaitingEvent - Unsupported interface!"},
    {4, 72, "CSTALoggedOnEvent", P::kUnsupported, L::kNone, "CSTALoggedOnEvent - Unsupported interface!"},
    {4, 73, "CSTALoggedOffEvent", P::kUnsupported, L::kNone, "CSTALoggedOffEvent - Unsupported interface!"},
    {4, 74, "CSTANotReadyEvent", P::kUnsupported, L::kNone, "CSTANotReadyEvent - Unsupported interface!"},
    {4, 75, "CSTAReadyEvent", P::kUnsupported, L::kNone, "CSTAReadyEvent - Unsupported interface!"},
    {4, 76, "CSTAWorkNotReadyEvent", P::kUnsupported, L::kNone,
     "CSTAWorkNotReadyEvent - Unsupported interface!"},
    {4, 77, "CSTAWorkReadyEvent", P::kUnsupported, L::kNone, "CSTAWorkReadyEvent - Unsupported interface!"},
    {4, 94, "CSTAPrivateStatusEvent", P::kUnsupported, L::kNone,
     "CSTAPrivateStatusEvent - Unsupported interface!"},
    {4, 96, "CSTABackInServiceEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 97, "CSTAOutOfServiceEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 119, "CSTAMonitorEndedEvent", P::kUnsupported, L::kNone,
     "CSTAMonitorEndedEvent - Unsupported interface!"},
    {4, 155, "CSTAAllCallsClearedEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 158, "CSTACallAgentGreetingEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 205, "CSTARecordingEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 206, "CSTARecordingEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 207, "CSTARecordingEvent", P::kNoCallCheck, L::kNone, nullptr},
    {4, 208, "CSTARecordingEvent", P::kNoCallCheck, L::kNone, nullptr},
    // class 5: confirmations
    {5, 2, "CSTAAlternateCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 4, "CSTAAnswerCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 8, "CSTAClearCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 10, "CSTAClearConnectionConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 12, "CSTAConferenceCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 14, "CSTAConsultationCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 16, "CSTADeflectCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 22, "CSTAHoldCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 24, "CSTAMakeCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 26, "CSTAMakePredictiveCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 34, "CSTAQueryAgentStateConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 38, "CSTAQueryDeviceInfoConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 40, "CSTAReconnectCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 42, "CSTARetrieveCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 50, "CSTASetAgentStateConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 52, "CSTATransferCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 53, "CSTAUniversalFailureConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 121, "CSTASnapshotCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 123, "CSTASnapshotDeviceConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 131, "CSTASendDTMFConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 133, "CSTAAssociateDataConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 135, "CSTASupervisorAssistConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 138, "CSTAEmergencyCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 141, "CSTASuperviseCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 157, "CSTASetDeviceAttributesConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 159, "CSTAAgentGreetingControlConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 204, "CSTANetTakeBacknXferCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 210, "CSTARecordCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    {5, 212, "CSTAStopRecordCallConfEvent", P::kConfirmation, L::kNone, nullptr},
    // class 6: event reports
    {6, 82, "CSTARouteRegisterAbortEvent", P::kUnsupported, L::kNone,
     "CSTARouteRegisterAbortEvent - Unsupported message requested."},
    {6, 86, "CSTARouteUsedEvent", P::kUnsupported, L::kNone,
     "CSTARouteUsedEvent - Unsupported message requested."},
    {6, 87, "CSTARouteEndEvent", P::kHeaderOnly, L::kNone, nullptr},
    {6, 93, "CSTAPrivateEvent", P::kHeaderOnly, L::kNone, nullptr},
    {6, 106, "CSTASysStatEvent", P::kUnsupported, L::kNone, "CSTASysStatEvent - Unsupported interface!"},
    {6, 107, "CSTASysStatEndedEvent", P::kUnsupported, L::kNone,
     "CSTASysStatEndedEvent - Unsupported interface!"},
};

const char* InvalidTypeText(uint16_t eventClass) {
    switch (eventClass) {
        case 3:
            return "CSTARequest: Invalid CSTARequest eventType specified %d.";
        case 4:
            return "CSTAUnsolicited: Invalid CSTAUnsolicited eventType specified %d.";
        case 5:
            return "CSTAConfirmation: Invalid CSTAConfirmation eventType specified %d.";
        default:
            return "CSTAEventReport: Invalid CSTAEventReport eventType specified %d.";
    }
}

// The row of each class and type (the first row of the pair), or none.
struct RowIndex {
    const CstaHandlerRow* at[4][256] = {};
};
constexpr RowIndex MakeRowIndex() {
    RowIndex index;
    for (const CstaHandlerRow& row : kRows) {
        if (row.eventClass < 3 || row.eventClass > 6 || row.eventType > 255) throw "row index";
        if (index.at[row.eventClass - 3][row.eventType] == nullptr)
            index.at[row.eventClass - 3][row.eventType] = &row;
    }
    return index;
}
constexpr RowIndex kRowIndex = MakeRowIndex();

// A peripheral of the table as the call model's peripheral. The cast of one dynamic type always moves
// the pointer by the same amount, so the last type's is kept and the full cast runs for another type only.
thread_local const std::type_info* t_lastPeripheralType = nullptr;
thread_local std::ptrdiff_t t_lastPeripheralShift = 0;

[[gnu::noinline]] Peripheral* CastPeripheral(PeripheralBase* base, const std::type_info& type) {
    Peripheral* peripheral = dynamic_cast<Peripheral*>(base);
    if (peripheral == nullptr) return nullptr;
    t_lastPeripheralType = &type;
    t_lastPeripheralShift = reinterpret_cast<char*>(peripheral) - reinterpret_cast<char*>(base);
    return peripheral;
}

// Inline: every event casts its peripheral (the type's own object is compared before its name).
[[gnu::always_inline]] inline Peripheral* AsPeripheral(PeripheralBase* base) {
    if (base == nullptr) return nullptr;
    const std::type_info& type = typeid(*base);
    const std::type_info* last = t_lastPeripheralType;
    if (last != nullptr && (&type == last || type == *last))
        return reinterpret_cast<Peripheral*>(reinterpret_cast<char*>(base) + t_lastPeripheralShift);
    return CastPeripheral(base, type);
}

Peripheral*& Carrier() {
    static Peripheral* carrier = nullptr;
    return carrier;
}

// Inline: every event looks its peripheral up (the dispatcher with the process information it holds).
[[gnu::always_inline]] inline Peripheral* FindPeripheral(const GlobalInformation& info,
                                                         int32_t peripheralID) {
    QVOCtrlBlock* block = info.PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    return AsPeripheral(block->FindPeripheral(peripheralID));
}
[[gnu::always_inline]] inline Peripheral* FindPeripheral(int32_t peripheralID) {
    return FindPeripheral(*GetGlobalInformation(), peripheralID);
}

// The part of an event whose trunk the event's call is checked against (the stale-trunk rule), or -1: the
// calling device of the delivered, established and queued events, which look their call up with the trunk
// the call came in on. The other call events look their call up without a trunk: a trunk they name (the
// releasing, answering or used trunk of another party of the call) is no trunk the switch gave a new call.
constexpr int TrunkPart(uint16_t eventType) {
    return eventType == 57 || eventType == 59 || eventType == 64 ? 2 : -1;
}

// What the dispatcher reads of the body of each unsolicited event type, worked out from its layout: where
// its local connection state lies, where its trunk lies (0: none) and whether it carries a connection list.
struct alignas(8) BodyShape {
    uint16_t localConnectionInfo;
    uint16_t trunk;
    bool connectionList;
};
constexpr std::array<BodyShape, kBodyLayoutCount> MakeBodyShapes() {
    std::array<BodyShape, kBodyLayoutCount> shapes{};
    for (size_t i = 0; i < kBodyLayoutCount; ++i) {
        const CSTAEventBodyLayout& layout = kCSTAEventBodyLayouts[i];
        const int trunkPart = TrunkPart(layout.eventType);
        if (trunkPart >= layout.partCount ||
            (trunkPart > 0 && layout.parts[trunkPart].kind != BodyPartKind::kDevice))
            throw "trunk part";
        shapes[i] = {static_cast<uint16_t>(LocalConnectionInfoOffset(layout)),
                     static_cast<uint16_t>(trunkPart > 0 ? PartOffset(layout, trunkPart) : 0),
                     layout.connectionList};
    }
    return shapes;
}
constexpr std::array<BodyShape, kBodyLayoutCount> kBodyShapes = MakeBodyShapes();

const BodyShape* FindBodyShape(uint16_t eventType) {
    // A type below the first wraps round to a large index.
    const size_t index = static_cast<size_t>(eventType) - kFirstBodyLayoutType;
    return index < kBodyLayoutCount ? &kBodyShapes[index] : nullptr;
}

// The event's trunk: the provided trunk identifier at its trunk part, else none.
int32_t EventTrunk(const CSTAImage& image, const BodyShape& shape) {
    if (shape.trunk == 0) return -1;
    return CSTATrunkNumberFromRecord(image.Fixed() + shape.trunk);
}

// The local connection states the call cleared, established, held, queued and retrieved events may name
// (any other value drops the event before its peripheral is looked up); the other events name any.
bool ServedLocalConnectionState(uint16_t eventType, int32_t state) {
    switch (eventType) {
        case 54:
            return state == -1 || state == 6;
        case 59:
            return state == 3;
        case 61:
            return state == 4;
        case 64:
            return state == 1 || state == 5;
        case 65:
            return state == -1 || state == 3;
        default:
            return true;
    }
}

// The delivered event goes to one of two handlers by its local connection state.
const char* DeliveredHandler(int32_t state) {
    switch (state) {
        case 2:
            return "CSTACallAlertingDevice";
        case -1:
        case 0:
        case 1:
        case 3:
        case 5:
            return "CSTACallOfferedDevice";
        default:
            return nullptr;
    }
}

// A private event of the peripheral's own: the peripheral time answer (private type 6) goes to the
// peripheral of the event with its two values in order; a call at a device target (private type 20) is
// matched with its pre-call, or with call id -1 the pre-call is aborted. Other private types are left to
// their handlers. A record that does not lie within the area's used length is traced and dropped.
void PeripheralPrivateEvent(const CSTAImage& image, const uint8_t* area2) {
    if (area2 == nullptr) return;
    uint8_t typeBytes[4];
    if (ReadPrivateData(area2, 0, typeBytes, sizeof typeBytes) == 0) return;
    const int32_t privateType = static_cast<int32_t>(platform::LoadU32(typeBytes));
    if (privateType != kCSTAPrivatePeripheralTime && privateType != kCSTAPrivateDeviceTargetCall) return;
    const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(image));
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.",
                        peripheralID);
        return;
    }
    uint8_t record[20];
    const size_t size = privateType == kCSTAPrivatePeripheralTime ? 8 : 20;
    if (ReadPrivateData(area2, 4, record, size) == 0) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAPrivateEventMessages:: private type %d record shorter than %d bytes (used length "
            "%d) for peripheral %d.",
            privateType, static_cast<int>(size), PrivateDataLength(area2), peripheralID);
        return;
    }
    auto word = [&record](size_t offset) { return static_cast<int32_t>(platform::LoadU32(record + offset)); };
    if (privateType == kCSTAPrivatePeripheralTime) {
        peripheral->GetPeripheralTimeResp(word(0), word(4));
        return;
    }
    const int32_t day = word(0);
    const int32_t key = word(4);
    const int32_t networkTargetID = word(8);
    const int32_t callID = word(12);
    const int32_t agentSkillTargetID = word(16);
    if (callID == -1) {
        DeviceTargetAbort(*peripheral, 1, day, key, -1, networkTargetID, 0, agentSkillTargetID);
    } else {
        UpdateCallAtDeviceTarget(*peripheral, networkTargetID, callID, agentSkillTargetID, day, key);
    }
}

Call* LookUp(const CstaEventContext& event, uint16_t eventType) {
    Peripheral& peripheral = *event.peripheral;
    switch (event.row->lookup) {
        case L::kByConnection:
            return CSTAFindCallByConnection(peripheral, eventType, event.connection, event.newTrunk);
        case L::kByCallID:
            return CSTAFindCallByCallID(peripheral, eventType, event.connection.callID, event.newTrunk);
        case L::kByAnyConnection:
            return CSTAFindCallByAnyConnection(peripheral, eventType, event.connection, event.newTrunk);
        default:
            return nullptr;
    }
}

void Dispatch(CstaEventHandlers& handlers, const CSTAImage& image, const uint8_t* area2,
              const CstaHandlerRow& row) {
    const uint16_t type = image.EventType();
    const char* handler = row.handler;
    // 1. Header check.
    if (!CheckCSTAEventType(image, row.eventClass, row.eventType)) {
        QVOTraceMessage(FAIL_CSTA, "%s - Invalid ACSHeader received.", handler);
        return;
    }
    if (row.preparation == P::kUnsupported) {
        QVOTraceMessage(FAIL_CSTA, "%s", row.text);
        return;
    }
    CstaEventContext event;
    event.image = &image;
    event.area2 = area2;
    event.row = &row;
    event.handler = handler;
    if (row.preparation == P::kHeaderOnly) {
        handlers.Handle(event);
        return;
    }
    // 2. Event trace; the local connection state of the events that name only some (the common handlers'
    // rows: another provider's rows check their own); 3. peripheral.
    const GlobalInformation& info = *GetGlobalInformation();
    if (CSTACallEventTraceOn(info)) CSTATraceCallEventReport(image, type);
    const BodyShape* shape = row.eventClass == kCSTAClassUnsolicitedEvent ? FindBodyShape(type) : nullptr;
    if (shape != nullptr && row.preparation == P::kCallEvent &&
        &row == FindCstaHandlerRow(row.eventClass, type)) {
        const int32_t state = ReadBodyInt32(image, shape->localConnectionInfo);
        if (!ServedLocalConnectionState(type, state)) {
            QVOTraceMessage(FAIL_CSTA, "%s - Invalid localConnectionInfo %d specified.", handler, state);
            return;
        }
    }
    const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(image));
    event.peripheral = FindPeripheral(info, peripheralID);
    if (event.peripheral == nullptr) {
        QVOTraceMessage(FAIL_CSTA, "%s - Unable to find Peripheral for peripheralID %d.", handler,
                        peripheralID);
        return;
    }
    if (shape != nullptr && shape->connectionList) {
        // The connection list must lie within area 2's used length.
        const CSTAEventBodyLayout& layout = *FindBodyLayout(type);
        ConnectionList list;
        const int32_t count = ReadBodyInt32(image, ListCountOffset(layout));
        if (count != 0 && !ReadConnectionList(image, layout, area2, &list)) {
            QVOTraceMessage(FAIL_CSTA, "%s - Invalid connection list (count %d, offset %d) received.",
                            handler, count, ReadBodyInt32(image, ListCountOffset(layout) + 4));
            return;
        }
    }
    if (row.preparation == P::kCallEvent && shape != nullptr) {
        // 4. The primary connection's call id (the first part of every layout). The context's record is
        // new, its device id field zeroed: the wire record is read into it as it stands.
        const uint8_t* primary = image.Fixed();
        event.connection.callID = static_cast<int32_t>(platform::LoadU32(primary));
        platform::CopyFieldText(event.connection.deviceID, primary + 4, kDeviceIDFieldSize);
        event.connection.deviceIDType = static_cast<int32_t>(platform::LoadU32(primary + 68));
        if (!IsValidID(event.connection.callID)) {
            QVOTraceMessage(FAIL_CSTA,
                            type == 58 ? "%s - Invalid callID specified in Conneciton (CallID=%d DeviceID=%s "
                                         "DevType=%s) from peripheral %d."
                                       : "%s - Invalid callID specified in Connection (CallID=%d DeviceID=%s "
                                         "DevType=%s) from peripheral %d.",
                            handler, event.connection.callID, event.connection.deviceID,
                            event.connection.deviceIDType == 0   ? "Static"
                            : event.connection.deviceIDType == 1 ? "Dynamic"
                                                                 : "Unknown",
                            peripheralID);
            return;
        }
        if (type == 57) {
            const int32_t state = ReadBodyInt32(image, shape->localConnectionInfo);
            event.handler = DeliveredHandler(state);
            if (event.handler == nullptr) {
                QVOTraceMessage(FAIL_CSTA, "CSTADeliveredEvent: Invalid localConnectionInfo %d specified.",
                                state);
                return;
            }
        }
        event.newTrunk = EventTrunk(image, *shape);
        event.call = LookUp(event, type);
    }
    handlers.Handle(event);
}

}  // namespace

Peripheral* CSTAEventCarrier() {
    return Carrier();
}

CSTAEventCarrierScope::CSTAEventCarrierScope(Peripheral* carrier) : m_Previous(Carrier()) {
    Carrier() = carrier;
}

CSTAEventCarrierScope::~CSTAEventCarrierScope() {
    Carrier() = m_Previous;
}

const CstaHandlerRow* FindCstaHandlerRow(uint16_t eventClass, uint16_t eventType) {
    if (eventClass < 3 || eventClass > 6 || eventType > 255) return nullptr;
    return kRowIndex.at[eventClass - 3][eventType];
}

void CSTAConfirmationEventMsg(const CSTAImage& image, const uint8_t* area2) {
    const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(image));
    Peripheral* peripheral = FindPeripheral(peripheralID);
    if (peripheral == nullptr) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAConfirmationEventMsg - Unable to find Peripheral for peripheralID %d.",
                        peripheralID);
        return;
    }
    const CstaHandlerRow* row =
        GetCstaEventHandlers().FindRow(kCSTAClassConfirmationEvent, image.EventType());
    if (row == nullptr) {
        LNQTraceMessage(InvalidTypeText(kCSTAClassConfirmationEvent), image.EventType());
        return;
    }
    CstaEventContext event;
    event.image = &image;
    event.area2 = area2;
    event.row = row;
    event.handler = row->handler;
    event.peripheral = peripheral;
    GetCstaEventHandlers().Handle(event);
}

void CSTAEvent(const CSTAImage& image, const uint8_t* area2) {
    const uint16_t eventClass = image.EventClass();
    // Most events are unsolicited: their class is asked first.
    if (eventClass != kCSTAClassUnsolicitedEvent) {
        switch (eventClass) {
            case kCSTAClassRequestFromSwitch:
            case kCSTAClassEventReport:
                break;
            case kCSTAClassConfirmationEvent:
                CSTAConfirmationEventMsg(image, area2);
                return;
            default:
                LNQTraceMessage("CSTAEvent:: Invalid event class specified %d.", eventClass);
                return;
        }
    }
    // The provider answers for the whole event: its row, then its handler. An unsolicited event asks for
    // its row by the class as a constant (the common table's look-up, inline, then indexes one class).
    CstaEventHandlers& handlers = GetCstaEventHandlers();
    const CstaHandlerRow* row = eventClass == kCSTAClassUnsolicitedEvent
                                    ? handlers.FindRow(kCSTAClassUnsolicitedEvent, image.EventType())
                                    : handlers.FindRow(eventClass, image.EventType());
    if (row == nullptr) {
        LNQTraceMessage(InvalidTypeText(eventClass), image.EventType());
        return;
    }
    Dispatch(handlers, image, area2, *row);
}

// ---- the stand-in handlers ----

void CstaEventHandlers::Handle(CstaEventContext& event) {
    const int32_t peripheralID = event.peripheral != nullptr
                                     ? event.peripheral->GetPeripheralID()
                                     : static_cast<int32_t>(CSTAPeripheralID(*event.image));
    const uint16_t type = event.image->EventType();
    if (event.peripheral != nullptr && event.row->preparation == P::kCallEvent) {
        Peripheral& peripheral = *event.peripheral;
        if (event.call == nullptr && (type == 57 || type == 63 || type == 66)) {
            // A new call: from the peripheral's pool, active, its first connection the event's.
            Call* call = CallPool::FindOrCreate(peripheral)->Allocate(event.connection.callID);
            GetActiveCallTable().AddActiveCall(peripheral, *call);
            call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, CS_NULL, 0);
            if (event.newTrunk != -1) {
                // The trunk takes the new call: in use inbound, counted among its group's calls in.
                if (Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(event.newTrunk)) {
                    trunk->SetCall(call);
                    call->SetTrunk(trunk, 1);
                }
            }
            event.call = call;
            LNQTraceMessage("%s - new call (PID=%d CallID=%d)", event.handler, peripheralID,
                            call->GetCallID());
        }
    }
    LNQTraceMessage("%s - handled (PID=%d Class=%d Type=%d CallID=%d Call=%s)", event.handler, peripheralID,
                    event.image->EventClass(), type, event.connection.callID,
                    event.call != nullptr ? "found" : "none");
    if (type == 54 && event.row->eventClass == 4 && event.call != nullptr) {
        GetCallEnding().EndCall(*event.call, 0, 1);
    }
    // The peripheral's devices (and its link) going out of and back into service are its own to handle.
    if (event.row->eventClass == kCSTAClassUnsolicitedEvent && event.peripheral != nullptr) {
        if (type == Peripheral::kCSTABackInService) event.peripheral->SetDeviceBackInService(*event.image);
        if (type == Peripheral::kCSTAOutOfService) event.peripheral->SetDeviceOutOfService(*event.image);
    }
    if (event.row->eventClass == kCSTAClassEventReport && type == CSTA_PRIVATE)
        PeripheralPrivateEvent(*event.image, event.area2);
}
