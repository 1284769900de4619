/*
 * Puts one handler in front of the dispatcher's current one; it picks a few unsolicited events by
 * type and passes every other event on. A recording event is resolved to its call, the call's
 * recorder info is updated, and only then may the event go to the CTI clients. The agent greeting
 * goes straight to the relay without a call lookup, and the all-calls-cleared event is handed to
 * the peripheral. The event functions use the image, and where they need it the peripheral,
 * unchecked, so the handler's tests must come first.
 */
#include "events/call_periphery/csta_device_events.h"

#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/peripheral/peripheral.h"

namespace {

using csta_handlers::TypeText;

// The call of a recording event: by its connection; an ended or failed recording also by its call id (the
// recorded party may have left the call already).
Call* RecordedCall(Peripheral& peripheral, uint16_t type, const CSTAConnectionRecord& connection) {
    // A started or target information event that misses here finds no call and is dropped. An
    // ended event for call 301 naming device 9999 still reaches call 301 through the call id
    // below.
    if (Call* call = CSTAFindCallByConnection(peripheral, type, connection, -1)) return call;
    if (type == kCSTARecordingEnded || type == kCSTARecordingFailed)
        return CSTAGetCallByCallID(peripheral, connection.callID);
    return nullptr;
}

// The recording private data, traced with the call events' display switch.
template <class Data>
Data ReadRecordingData(const uint8_t* area2) {
    // Without a private area a default object is used, so the trace works either way. The
    // recording cases ignore the returned data: there the read serves the trace alone.
    Data data = area2 != nullptr ? Data(area2) : Data();
    if (call_env::DisplayCSTACallEventMsg()) data.Print();
    return data;
}

class CallDeviceEventHandler : public CstaEventHandlers {
  public:
    // The next handler is kept by reference, so it must outlive this one.
    CallDeviceEventHandler(CstaEventHandlers& next, bool tvlForm) : m_Next(next), m_TVLForm(tvlForm) {}
    void Handle(CstaEventContext& event) override {
        // Row and image are tested before the event type is read, and the types below count only
        // within the unsolicited class.
        if (event.row == nullptr || event.image == nullptr ||
            event.row->eventClass != kCSTAClassUnsolicitedEvent) {
            m_Next.Handle(event);
            return;
        }
        switch (event.image->EventType()) {
            case kCSTARecordingStarted:
            case kCSTARecordingEnded:
            case kCSTARecordingFailed:
            case kCSTARecordingTargetInfo:
                // A break leads to the next handler, so an event without a peripheral is passed
                // on, not lost.
                if (!m_TVLForm || event.peripheral == nullptr) break;
                CSTARecordingEvent(event);
                return;
            case kCSTACallAgentGreeting:
                if (!m_TVLForm) break;
                CSTACallAgentGreetingEvent(event);
                return;
            case kCSTAAllCallsCleared:
                if (event.peripheral == nullptr) break;
                CSTAAllCallsClearedEvent(event);
                return;
            default:
                break;
        }
        // Handled events have returned above, so none is processed twice.
        m_Next.Handle(event);
    }

  private:
    CstaEventHandlers& m_Next;
    bool m_TVLForm;
};

}  // namespace

void CSTARecordingEvent(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAImage& image = *event.image;
    const uint16_t type = image.EventType();
    const CSTAConnectionRecord connection = ReadBodyConnection(image, kRecordingConnection);
    // Must precede the lookup, which for ended and failed recordings may search by the call id
    // alone.
    if (!IsValidID(connection.callID)) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTARecordingEvent - Invalid callID specified in Connection (CallID=%d DeviceID=%s "
                        "DevType=%s) from peripheral %d.",
                        connection.callID, connection.deviceID, TypeText(connection.deviceIDType),
                        peripheral.GetPeripheralID());
        return;
    }
    Call* call = RecordedCall(peripheral, type, connection);
    if (call == nullptr) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTARecordingEvent - Unable to find Call (CallID=%d DeviceID=%s DevType=%s) for "
                        "peripheralID %d",
                        connection.callID, connection.deviceID, TypeText(connection.deviceIDType),
                        peripheral.GetPeripheralID());
        return;
    }
    // Set before the type is looked at, so the context names the call even when the event is not
    // relayed.
    event.call = call;
    CallRecorderInfo& recording = call->GetCallRecorderInfo();
    switch (type) {
        case kCSTARecordingStarted:
            recording.SetRecordingConnection(&connection);
            ReadRecordingData<CSTARecordingEvent_PD>(event.area2);
            break;
        case kCSTARecordingEnded:
        case kCSTARecordingFailed:
            recording.Clear();
            ReadRecordingData<CSTARecordingEvent_PD>(event.area2);
            break;
        default: {
            const CSTARecordingTargetInfoEvent_PD data = event.area2 != nullptr
                                                             ? CSTARecordingTargetInfoEvent_PD(event.area2)
                                                             : CSTARecordingTargetInfoEvent_PD();
            // Stored before the cause is tested, so cause 61 updates the details too.
            recording.SetFromRecordingTargetInfo(data);
            // The target information that names the recorded connection is the process's own to keep.
            if (ReadBodyInt32(image, kRecordingCause) == kRecordingTargetConnectionCause) {
                // Cause 61 takes this connection and skips trace and relay; with cause 0 the
                // stored connection stays as it was and the event goes on.
                recording.SetRecordingConnection(&connection);
                return;
            }
            if (call_env::DisplayCSTACallEventMsg()) {
                CSTARecordingTargetInfoEvent_PD traced(data);
                traced.Print();
            }
            break;
        }
    }
    // The recorder info is already updated here, so a call that is no CTI call misses only the
    // relay.
    if (csta_handlers::CTIServersConfigured() && call->IsCTICall())
        SendCTICSTAMessage(&connection, 0, nullptr, image, call, event.area2, nullptr);
}

void CSTACallAgentGreetingEvent(CstaEventContext& event) {
    SendCTICSTAMessage(nullptr, 0, nullptr, *event.image, nullptr, event.area2, nullptr);
}

void CSTAAllCallsClearedEvent(CstaEventContext& event) {
    event.peripheral->ClearAllCalls(ReadBodyInt32(*event.image, kAllCallsClearedCause));
}

void InstallCallDeviceEvents(bool tvlForm) {
    // Built on the first call, when it captures the handler then current and the form; handlers
    // meant to stand behind it must be installed earlier.
    static CallDeviceEventHandler handler(GetCstaEventHandlers(), tvlForm);
    SetCstaEventHandlers(&handler);
}
