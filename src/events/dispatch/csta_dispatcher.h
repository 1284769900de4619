// CSTAEvent: the single entry through which every CSTA event of a peripheral's QTF reaches the call model.
// One table over event class and type names the handler of each event and how the dispatcher prepares it
// (header check, event trace, peripheral lookup, call id check, call lookup); the handler itself is
// reached through CstaEventHandlers, which the handler subsystems provide. Events the process makes up
// itself take the same road. Malformed input is traced (category 2) and dropped; nothing is thrown. Main
// thread only, no state between events.
#pragma once

#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/seams/installed.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/data/connection_id.h"

class Call;
class Peripheral;

// Event classes of the images from a QTF.
inline constexpr uint16_t kCSTAClassRequestFromSwitch = 3;
inline constexpr uint16_t kCSTAClassUnsolicitedEvent = 4;
inline constexpr uint16_t kCSTAClassConfirmationEvent = 5;
inline constexpr uint16_t kCSTAClassEventReport = 6;

// The QTF's private event (event report class, CSTA_PRIVATE): its area-2 data starts with an int32 private
// type, the record of that type follows it. Private type 6 is the peripheral time answer {int32 first; int32
// second}.
inline constexpr int32_t kCSTAPrivatePeripheralTime = 6;
// A call at a device target (call id -1: the abort of its pre-call): router call key day @0, second
// word @4, network target id @8, call id @12, agent skill target id @16.
inline constexpr int32_t kCSTAPrivateDeviceTargetCall = 20;

// How the dispatcher prepares an event for its handler.
enum class CstaPreparation : uint8_t {
    kCallEvent,     // header check, trace, peripheral, call id of the primary connection, call lookup
    kNoCallCheck,   // header check, trace, peripheral (the handler looks its calls up itself)
    kHeaderOnly,    // header check (the private event; route end)
    kUnsupported,   // header check, then the row's text
    kConfirmation,  // peripheral lookup
};

// How the call of a call event is found (and its stale trunk checked).
enum class CstaCallLookup : uint8_t { kNone, kByConnection, kByCallID, kByAnyConnection };

struct CstaHandlerRow {
    uint16_t eventClass;
    uint16_t eventType;
    const char* handler;  // the handler's name, as its traces begin
    CstaPreparation preparation;
    CstaCallLookup lookup;
    const char* text;  // the unsupported text
};

// The row of a class and type, or none.
const CstaHandlerRow* FindCstaHandlerRow(uint16_t eventClass, uint16_t eventType);

// One event as its handler receives it.
struct CstaEventContext {
    const CSTAImage* image = nullptr;
    const uint8_t* area2 = nullptr;
    const CstaHandlerRow* row = nullptr;
    const char* handler = nullptr;  // the row's handler, or the delivered event's sub-handler
    Peripheral* peripheral = nullptr;
    CSTAConnectionRecord connection;  // the primary connection of a call event
    int32_t newTrunk = -1;            // the trunk its call is looked up with, -1 for none
    Call* call = nullptr;             // the call found, or none
};

// The handlers of the CSTA events. The default stands in until the handler subsystems are installed: it
// traces that the event reached its handler, makes the call of an offered, originated or initiated event
// that has none, ends the call of a call cleared event, and hands the peripheral its own events: devices
// out of and back into service, and the peripheral time answer of a private event.
class CstaEventHandlers {
  public:
    virtual ~CstaEventHandlers() = default;
    virtual void Handle(CstaEventContext& event);
    // The row that the dispatcher prepares an event of a class and type by (none: the class's invalid-type
    // trace). The installed provider answers for the program: a form that serves other types or names its
    // handlers otherwise gives its own rows; the default is the common table.
    virtual const CstaHandlerRow* FindRow(uint16_t eventClass, uint16_t eventType) {
        return FindCstaHandlerRow(eventClass, eventType);
    }
};
QVO_SEAM(CstaEventHandlers)

// The peripheral whose QTF message carries the event being dispatched (its QTF is where an answer to an
// event of an unknown peripheral goes); none outside a QTF message and for events the process makes up.
Peripheral* CSTAEventCarrier();
class CSTAEventCarrierScope {
  public:
    explicit CSTAEventCarrierScope(Peripheral* carrier);
    ~CSTAEventCarrierScope();
    CSTAEventCarrierScope(const CSTAEventCarrierScope&) = delete;
    CSTAEventCarrierScope& operator=(const CSTAEventCarrierScope&) = delete;

  private:
    Peripheral* m_Previous;
};

// The dispatcher: the image and its area 2 (the `_PD` area; may be none).
void CSTAEvent(const CSTAImage& image, const uint8_t* area2);
void CSTAConfirmationEventMsg(const CSTAImage& image, const uint8_t* area2);
// The event trace (only with DisplayCSTACallEventMsg or default tracing on). The switch is looked at
// inline (every event asks); the trace itself is written out of line.
inline bool CSTACallEventTraceOn(const GlobalInformation& info) {
    const GlobalObject* object = info.PeekGlobalObject();
    return object != nullptr && object->GetDisplayCSTACallEventMsg() != 0;
}
inline bool CSTACallEventTraceOn() {
    return CSTACallEventTraceOn(*GetGlobalInformation());
}
void CSTATraceCallEventReport(const CSTAImage& image, uint16_t eventType);
inline void CSTADisplayCallEventReports(const CSTAImage& image, uint16_t eventType) {
    if (CSTACallEventTraceOn()) CSTATraceCallEventReport(image, eventType);
}
// The text of the event trace of an image, built whatever the switches (tests and dumps).
bool FormatCallEventReport(const CSTAImage& image, uint16_t eventType, const uint8_t* area2, char* text,
                           size_t capacity);
