// The CSTA event dispatch of qvo-tdm: the common dispatcher's preparation (header check, event trace,
// peripheral, call id, call lookup) with the TDM table of event types, and before each call event's handler
// the vendor private data of the event, read by the sending peripheral's client type. The TDM handlers sit
// behind TdmCstaHandlers; until their subsystems are built, each stand-in traces that it was reached and
// hands the event to the common handler it wraps. Main thread only; nothing is kept between events.
#pragma once

#include <array>
#include <cstdint>

#include "events/dispatch/csta_dispatcher.h"
#include "flavour/tdm/peripheral/acd_private_data.h"

// One event as a TDM handler receives it: the dispatcher's context, the event's row of the client-type
// table, the interpretation the peripheral's client type chose and the working values read. The handlers
// read the working values and never write them: the dispatch's kept event sets back only the members its
// readers wrote (AcdWorkingValues::ResetWritten).
struct TdmCstaEvent {
    CstaEventContext* context = nullptr;
    AcdEventKind kind = AcdEventKind::kEstablished;
    int32_t clientType = 0;
    AcdInterpretation interpretation = AcdInterpretation::kNone;
    bool privateDataRead = false;  // a record (vendor or generic) was read
    AcdWorkingValues values;
};

// The TDM handlers. Each method calls the function registered for the event (below); where none is, the
// stand-in traces "<handler> - TDM handler reached (...)" and hands the event on to `common`, the handlers
// the TDM dispatch wraps; a confirmation without a form of its own goes to `common` untraced. Tests replace
// the whole object with a recording double.
class TdmCstaHandlers {
  public:
    virtual ~TdmCstaHandlers() = default;
    // The call events (types 54 to 68, and the delivered event's two forms) and the route request.
    virtual void CallEvent(TdmCstaEvent& event, CstaEventHandlers& common);
    // The route end and the private events (event report class).
    virtual void EventReport(CstaEventContext& event, CstaEventHandlers& common);
    // The confirmations of the peripheral's requests.
    virtual void Confirmation(CstaEventContext& event, CstaEventHandlers& common);
    // All calls cleared: every active call of the peripheral ends with the event's cause.
    virtual void ClearAllActiveCalls(Peripheral& peripheral, int32_t cause, CstaEventContext& event,
                                     CstaEventHandlers& common);
};

// The handler functions of the TDM subsystems. Each subsystem registers the events it serves at install
// time; an event with no registered function goes to the stand-in (trace, then the common handler).
using TdmCallEventFn = void (*)(TdmCstaEvent& event, CstaEventHandlers& common);
using TdmContextEventFn = void (*)(CstaEventContext& event, CstaEventHandlers& common);
using TdmClearAllActiveCallsFn = void (*)(Peripheral& peripheral, int32_t cause, CstaEventContext& event,
                                          CstaEventHandlers& common);
// A call event by its kind (the delivered event's two forms apart, the route request among them).
void SetTdmCallEventHandler(AcdEventKind kind, TdmCallEventFn handler);
// The call events that carry no ACD private data, by event type (the failed event 60, call information 68);
// `event.kind` means nothing for them.
void SetTdmUnreadCallEventHandler(uint16_t eventType, TdmCallEventFn handler);
// The event reports (route end 87, private event 93), by event type.
void SetTdmEventReportHandler(uint16_t eventType, TdmContextEventFn handler);
// The confirmations of the peripheral's requests, by event type.
void SetTdmConfirmationHandler(uint16_t eventType, TdmContextEventFn handler);
// All calls cleared.
void SetTdmClearAllActiveCallsHandler(TdmClearAllActiveCallsFn handler);

// The provider of CstaEventHandlers in qvo-tdm: wraps the handlers installed before it.
class TdmCstaDispatch : public CstaEventHandlers {
  public:
    explicit TdmCstaDispatch(CstaEventHandlers& common);
    void Handle(CstaEventContext& event) override;
    const CstaHandlerRow* FindRow(uint16_t eventClass, uint16_t eventType) override;
    // The handlers the events go to (tests give a recording double); null restores the stand-ins.
    void SetHandlers(TdmCstaHandlers* handlers) { m_Handlers = handlers; }

  private:
    TdmCstaHandlers& Handlers() { return m_Handlers != nullptr ? *m_Handlers : m_StandIns; }
    void CallEvent(CstaEventContext& event, AcdEventKind kind);

    CstaEventHandlers& m_Common;
    TdmCstaHandlers* m_Handlers = nullptr;
    TdmCstaHandlers m_StandIns;
    // The body offset of the local connection state of each event kind that must name one of some states,
    // -1 for the others (taken from the body layouts once).
    std::array<int32_t, kAcdEventKindCount> m_StateOffsets{};
    // The reader of each event kind's vendor record by interpretation, none where there is none (found
    // once): the reader into defaults, as the event's values hold them when it reads (ReusedTdmEvent).
    static constexpr size_t kInterpretationCount = static_cast<size_t>(AcdInterpretation::kMR) + 1;
    std::array<std::array<AcdRecordReader, kInterpretationCount>, kAcdEventKindCount> m_Readers{};
    // The event the outermost call event is handled with, kept from event to event, and whether a call
    // event is being handled with it.
    TdmCstaEvent m_Kept;
    bool m_KeptBusy = false;
};

// The TDM row of a class and type: the common row under the TDM handler's name, none for the types that
// qvo-tdm does not serve (the recording events 205 to 208, the recording confirmations 210 and 212).
const CstaHandlerRow* FindTdmCstaHandlerRow(uint16_t eventClass, uint16_t eventType);

// Reads an event's private data as `event.interpretation` says into `event.values` (the generic private
// data through the common private-data classes) and traces the values with the call-event trace on. A
// record that does not fit the data is traced once and leaves the defaults. `handler` names the trace.
void ReadTdmPrivateData(TdmCstaEvent& event, const uint8_t* area2, const char* handler);

// Installs the TDM dispatch around the handlers installed so far (qvo-tdm, after every common install).
void InstallTdmCstaDispatch();
// The installed TDM dispatch (none before InstallTdmCstaDispatch).
TdmCstaDispatch* GetTdmCstaDispatch();
