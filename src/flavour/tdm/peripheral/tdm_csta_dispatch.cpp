#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_event_body.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/peripheral/peripheral.h"

namespace {

using E = AcdEventKind;
using I = AcdInterpretation;

// The TDM names of the handlers whose common rows name them otherwise.
const char* TdmHandlerName(const CstaHandlerRow& row) {
    if (row.eventClass == 3 && row.eventType == 83) return "CSTARouteRequestEvent";
    if (row.eventClass == 4 && row.eventType == 55) return "CSTAConferencedEvent";
    if (row.eventClass == 4 && row.eventType == 67) return "CSTATransferredEvent";
    return row.handler;
}

// The types qvo-tdm takes and drops: the agent greeting event (158), which only the TVL flavour relays.
bool IgnoredByTdm(uint16_t eventClass, uint16_t eventType) {
    return eventClass == kCSTAClassUnsolicitedEvent && eventType == 158;
}

bool ServedByTdm(uint16_t eventClass, uint16_t eventType) {
    if (eventClass == 4 && eventType >= 205 && eventType <= 208) return false;
    if (eventClass == 5 && (eventType == 210 || eventType == 212)) return false;
    return true;
}

// The TDM rows, made once from the common table: at[class - 3][type] is the row, none for none.
struct TdmRows {
    std::array<CstaHandlerRow, 128> rows{};
    size_t count = 0;
    const CstaHandlerRow* at[4][256] = {};
};

const TdmRows& Rows() {
    // Made in place: the table's pointers name its own rows.
    static const TdmRows* const table = [] {
        static TdmRows made;
        for (uint16_t eventClass = 3; eventClass <= 6; ++eventClass) {
            for (uint16_t eventType = 0; eventType < 256; ++eventType) {
                const CstaHandlerRow* common = FindCstaHandlerRow(eventClass, eventType);
                if (common == nullptr || !ServedByTdm(eventClass, eventType) ||
                    made.count == made.rows.size())
                    continue;
                CstaHandlerRow row = *common;
                row.handler = TdmHandlerName(row);
                // The agent greeting event is ignored without a word: neither the event trace nor the
                // peripheral lookup runs for it.
                if (IgnoredByTdm(eventClass, eventType)) row.preparation = CstaPreparation::kHeaderOnly;
                made.rows[made.count] = row;
                made.at[eventClass - 3][eventType] = &made.rows[made.count++];
            }
        }
        return &made;
    }();
    return *table;
}

Peripheral* FindEventPeripheral(int32_t peripheralID) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return nullptr;
    PeripheralBase* base = block->FindPeripheral(peripheralID);
    return base != nullptr ? dynamic_cast<Peripheral*>(base) : nullptr;
}

// Keeps the code of the first refusal of a read (the trace names the code's text).
class Refusal : public CSTAReadReporter {
  public:
    void Refused(uint32_t code, const char* /*reason*/) override {
        if (m_Code == 0) m_Code = code;
    }
    uint32_t Code() const { return m_Code; }

  private:
    uint32_t m_Code = 0;
};

const char* ReadErrorText(uint32_t code) {
    for (const platform::ErrorInfo& error : kCSTAReadErrors)
        if (error.code == code) return error.text;
    return "refused";
}

// The generic private data of an event through the common class of the event: skill group, line, line type
// and service where the class carries them (field index -1: not carried).
struct PDFields {
    int sg = -1;
    int line = -1;
    int lineType = -1;
    int service = -1;
};

template <class PD>
bool ReadGeneric(const uint8_t* area2, AcdWorkingValues& values, Refusal& refusal, PDFields fields) {
    PD data(area2, &refusal);
    if (!data.IsValid()) return false;
    values.MarkWritten(AcdWorkingValues::Written::kGeneric);
    if (fields.sg >= 0) values.skillGroup = static_cast<int32_t>(data.GetInt(fields.sg));
    if (fields.line >= 0) values.lineHandle = static_cast<int32_t>(data.GetInt(fields.line));
    if (fields.lineType >= 0) values.lineType = static_cast<int32_t>(data.GetInt(fields.lineType));
    if (fields.service >= 0) values.service = static_cast<int32_t>(data.GetInt(fields.service));
    values.record = data.Layout().className;
    return true;
}

bool ReadGenericPrivateData(E kind, const uint8_t* area2, AcdWorkingValues& values, Refusal& refusal) {
    switch (kind) {
        case E::kConferenced:
            return ReadGeneric<CSTAConferencedEvent_PD>(area2, values, refusal, {0, 1, 2, -1});
        case E::kDiverted:
            return ReadGeneric<CSTADivertedEvent_PD>(area2, values, refusal, {-1, -1, -1, 0});
        case E::kEstablished:
            return ReadGeneric<CSTAEstablishedEvent_PD>(area2, values, refusal, {0, 1, 2, 3});
        case E::kHeld:
            return ReadGeneric<CSTAHeldEvent_PD>(area2, values, refusal, {-1, 0, 1, -1});
        case E::kNetworkReached:
            return ReadGeneric<CSTANetworkReachedEvent_PD>(area2, values, refusal, {0, 1, 2, -1});
        case E::kOriginated:
            return ReadGeneric<CSTAOriginatedEvent_PD>(area2, values, refusal, {-1, 1, 2, 0});
        case E::kQueued:
            return ReadGeneric<CSTAQueuedEvent_PD>(area2, values, refusal, {-1, -1, -1, 0});
        case E::kRetrieved:
            return ReadGeneric<CSTARetrievedEvent_PD>(area2, values, refusal, {-1, 0, 1, -1});
        case E::kServiceInitiated:
            return ReadGeneric<CSTAServiceInitiatedEvent_PD>(area2, values, refusal, {0, 1, 2, -1});
        case E::kTransferred:
            return ReadGeneric<CSTATransferredEvent_PD>(area2, values, refusal, {0, 1, 2, -1});
        case E::kRouteRequest:
            return ReadGeneric<CSTARouteRequest_PD>(area2, values, refusal, {});
        case E::kDeliveredOffered:
        case E::kDeliveredAlerting:
            return ReadGeneric<CSTADeliveredEvent_PD>(area2, values, refusal, {2, 0, 1, 3});
        case E::kCallCleared:
            return ReadGeneric<CSTACallClearedEvent_PD>(area2, values, refusal, {});
        case E::kConnectionCleared:
            return ReadGeneric<CSTAConnectionClearedEvent_PD>(area2, values, refusal, {});
    }
    return false;
}

bool TracePeripheralVariables() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetTracePeriphVars() != 0;
}

// The private data of a route request is traced with the route messages, that of the call events with the
// call events.
inline bool PrivateDataTraceOn(AcdEventKind kind) {
    if (kind != E::kRouteRequest) return CSTACallEventTraceOn();
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetDisplayRouteMsg() != 0;
}

TdmCstaDispatch* g_Dispatch = nullptr;

}  // namespace

namespace {

// The rows are made on the first look-up. Until then the look-up reads a table of no rows: a class and
// type with no row there take the call that makes the rows (or finds that they were made), so that a row
// found costs no more than the read.
const CstaHandlerRow* const kNoRows[4][256] = {};
const CstaHandlerRow* const (*g_RowsAt)[256] = kNoRows;

[[gnu::noinline]] const CstaHandlerRow* FindUnlistedTdmCstaHandlerRow(uint16_t eventClass,
                                                                      uint16_t eventType) {
    g_RowsAt = Rows().at;
    return g_RowsAt[eventClass - 3][eventType];
}

}  // namespace

const CstaHandlerRow* FindTdmCstaHandlerRow(uint16_t eventClass, uint16_t eventType) {
    const unsigned at = eventClass - 3u;
    if (at > 3 || eventType > 255) return nullptr;
    if (const CstaHandlerRow* row = g_RowsAt[at][eventType]) return row;
    return FindUnlistedTdmCstaHandlerRow(eventClass, eventType);
}

namespace {

// The traces of a read that was refused, or whose expanded call context was (`refusal`), and the values'
// trace with the call-event trace on.
[[gnu::noinline]] void TraceTdmPrivateData(TdmCstaEvent& event, const uint8_t* area2, const char* handler,
                                           uint32_t refusal) {
    const bool vendor = IsAcdVendorRecord(event.interpretation);
    if (!event.privateDataRead || refusal == kCSTAReadECCLength) {
        // The names and the length are looked up for these traces only.
        const char* record = vendor ? AcdRecordName(event.interpretation, event.kind) : "PD";
        const int32_t length = static_cast<int32_t>(area2 != nullptr ? PrivateDataLength(area2) : 0);
        if (!event.privateDataRead) {
            // The record does not lie within the data: the handler goes on with its defaults.
            event.values.Reset();
            QVOTraceMessage(
                FAIL_CSTA, "%s - %s private data refused: %s (length %d, record needs %d).", handler,
                record != nullptr ? record : "?", refusal != 0 ? ReadErrorText(refusal) : "none", length,
                static_cast<int32_t>(vendor ? AcdRecordMinimumLength(event.interpretation, event.kind) : 0));
            return;
        }
        QVOTraceMessage(FAIL_CSTA,
                        "%s - %s expanded call context refused: %s (length %d); the call keeps its own.",
                        handler, record, ReadErrorText(refusal), length);
    }
    if (!vendor || !PrivateDataTraceOn(event.kind)) return;
    const std::string line = FormatAcdWorkingValues(event.interpretation, event.kind, event.values);
    // An empty line: the handler traces the record itself, with what it takes of it.
    if (line.empty()) return;
    LNQTraceMessage("%s", line.c_str());
    if (event.values.variablesPresent && TracePeripheralVariables())
        LNQTraceMessage("%s", FormatAcdVariables(event.values).c_str());
}

// The read itself, a vendor record's by `reader` (of the event's interpretation and kind: the plain one,
// or the one into defaults where the values hold them); the traces are a call of their own, made only when
// one may be written.
inline void ReadTdmPrivateDataInline(TdmCstaEvent& event, const uint8_t* area2, const char* handler,
                                     AcdRecordReader reader) {
    event.privateDataRead = false;
    if (event.interpretation == I::kNone || event.interpretation == I::kReject) return;
    Refusal refusal;
    const bool vendor = IsAcdVendorRecord(event.interpretation);
    if (vendor) {
        event.privateDataRead = reader != nullptr && reader(area2, area2 != nullptr ? kPrivateArea2Size : 0,
                                                            event.values, &refusal);
    } else if (area2 != nullptr) {
        event.privateDataRead = ReadGenericPrivateData(event.kind, area2, event.values, refusal);
    }
    if (!event.privateDataRead || refusal.Code() == kCSTAReadECCLength ||
        (vendor && PrivateDataTraceOn(event.kind)))
        TraceTdmPrivateData(event, area2, handler, refusal.Code());
}

}  // namespace

void ReadTdmPrivateData(TdmCstaEvent& event, const uint8_t* area2, const char* handler) {
    ReadTdmPrivateDataInline(event, area2, handler, FindAcdRecordReader(event.interpretation, event.kind));
}

// ---- the registered handlers ----

namespace {

struct TdmRegisteredHandlers {
    std::array<TdmCallEventFn, kAcdEventKindCount> callEvents{};
    std::array<TdmCallEventFn, 256> unreadCallEvents{};
    std::array<TdmContextEventFn, 256> eventReports{};
    std::array<TdmContextEventFn, 256> confirmations{};
    TdmClearAllActiveCallsFn clearAll = nullptr;
};

TdmRegisteredHandlers& Registered() {
    static TdmRegisteredHandlers handlers;
    return handlers;
}

// True when the event is one that reads no private data (its `kind` means nothing).
bool UnreadCallEvent(const TdmCstaEvent& event) {
    return event.context != nullptr && event.context->row != nullptr &&
           event.context->row->eventClass == kCSTAClassUnsolicitedEvent &&
           (event.context->row->eventType == 60 || event.context->row->eventType == 68);
}

// The function registered for a call event, none when there is none.
inline TdmCallEventFn RegisteredCallEventFn(const TdmCstaEvent& event) {
    if (UnreadCallEvent(event)) return Registered().unreadCallEvents[event.context->row->eventType];
    if (static_cast<size_t>(event.kind) < Registered().callEvents.size())
        return Registered().callEvents[static_cast<size_t>(event.kind)];
    return nullptr;
}

}  // namespace

void SetTdmCallEventHandler(AcdEventKind kind, TdmCallEventFn handler) {
    const auto at = static_cast<size_t>(kind);
    if (at < Registered().callEvents.size()) Registered().callEvents[at] = handler;
}

void SetTdmUnreadCallEventHandler(uint16_t eventType, TdmCallEventFn handler) {
    if (eventType < 256) Registered().unreadCallEvents[eventType] = handler;
}

void SetTdmEventReportHandler(uint16_t eventType, TdmContextEventFn handler) {
    if (eventType < 256) Registered().eventReports[eventType] = handler;
}

void SetTdmConfirmationHandler(uint16_t eventType, TdmContextEventFn handler) {
    if (eventType < 256) Registered().confirmations[eventType] = handler;
}

void SetTdmClearAllActiveCallsHandler(TdmClearAllActiveCallsFn handler) {
    Registered().clearAll = handler;
}

// ---- the stand-ins ----

void TdmCstaHandlers::CallEvent(TdmCstaEvent& event, CstaEventHandlers& common) {
    if (const TdmCallEventFn registered = RegisteredCallEventFn(event)) {
        registered(event, common);
        return;
    }
    CstaEventContext& context = *event.context;
    LNQTraceMessage("%s - TDM handler reached (PID=%d ClientType=%d PrivateData=%s Record=%s)",
                    context.handler,
                    context.peripheral != nullptr ? context.peripheral->GetPeripheralID() : -1,
                    event.clientType, AcdInterpretationName(event.interpretation),
                    event.values.record != nullptr ? event.values.record : "none");
    common.Handle(context);
}

void TdmCstaHandlers::EventReport(CstaEventContext& event, CstaEventHandlers& common) {
    if (event.row != nullptr && event.row->eventType < 256) {
        if (TdmContextEventFn registered = Registered().eventReports[event.row->eventType]) {
            registered(event, common);
            return;
        }
    }
    LNQTraceMessage("%s - TDM handler reached (PID=%d)", event.handler,
                    static_cast<int32_t>(CSTAPeripheralID(*event.image)));
    common.Handle(event);
}

void TdmCstaHandlers::Confirmation(CstaEventContext& event, CstaEventHandlers& common) {
    if (event.row != nullptr && event.row->eventType < 256) {
        if (TdmContextEventFn registered = Registered().confirmations[event.row->eventType]) {
            registered(event, common);
            return;
        }
    }
    // The TDM flavour answers its peripheral's requests through the common confirmation forms: a
    // confirmation without a form of its own goes there without a word (it is not a stand-in).
    common.Handle(event);
}

void TdmCstaHandlers::ClearAllActiveCalls(Peripheral& peripheral, int32_t cause, CstaEventContext& event,
                                          CstaEventHandlers& common) {
    if (Registered().clearAll != nullptr) {
        Registered().clearAll(peripheral, cause, event, common);
        return;
    }
    LNQTraceMessage("Peripheral::ClearAllActiveCalls - TDM handler reached (PID=%d Cause=%d)",
                    peripheral.GetPeripheralID(), cause);
    common.Handle(event);
}

// ---- the dispatch ----

const CstaHandlerRow* TdmCstaDispatch::FindRow(uint16_t eventClass, uint16_t eventType) {
    return FindTdmCstaHandlerRow(eventClass, eventType);
}

namespace {

// The events that must name one of some local connection states (LocalConnectionStateServed).
bool RestrictsLocalConnectionState(AcdEventKind kind) {
    return kind == E::kEstablished || kind == E::kHeld || kind == E::kQueued || kind == E::kRetrieved;
}

// The local connection state an event must name: established 3, held 4, queued 1 or 5, retrieved -1 or 3;
// the other events name any.
bool LocalConnectionStateServed(AcdEventKind kind, int32_t state) {
    switch (kind) {
        case E::kEstablished:
            return state == 3;
        case E::kHeld:
            return state == 4;
        case E::kQueued:
            return state == 1 || state == 5;
        case E::kRetrieved:
            return state == -1 || state == 3;
        default:
            return true;
    }
}

// The event of a call event: the dispatch's kept one for the outermost call event (its working values set
// back to their defaults, their strings' storage kept from event to event), or, for a call event handled
// while another is, one of its own.
class ReusedTdmEvent {
  public:
    ReusedTdmEvent(TdmCstaEvent& kept, bool& keptBusy) : m_KeptBusy(keptBusy) {
        if (keptBusy) {
            m_Own = std::make_unique<TdmCstaEvent>();
            m_Event = m_Own.get();
            return;
        }
        keptBusy = true;
        m_Event = &kept;
        // The event's other members are all set by the one user, the call-event step, before it reads.
        AcdWorkingValues& values = kept.values;
        if (values.written != AcdWorkingValues::Written::kNothing)
            values.ResetWritten();
        else
            values.record = nullptr;
    }
    ~ReusedTdmEvent() {
        if (m_Own == nullptr) m_KeptBusy = false;
    }
    ReusedTdmEvent(const ReusedTdmEvent&) = delete;
    ReusedTdmEvent& operator=(const ReusedTdmEvent&) = delete;
    TdmCstaEvent& Event() { return *m_Event; }

  private:
    bool& m_KeptBusy;
    std::unique_ptr<TdmCstaEvent> m_Own;
    TdmCstaEvent* m_Event = nullptr;
};

}  // namespace

TdmCstaDispatch::TdmCstaDispatch(CstaEventHandlers& common) : m_Common(common) {
    // Each of the kinds that restrict the state is the event of one type of the unsolicited class.
    m_StateOffsets.fill(-1);
    for (const CSTAEventBodyLayout& layout : kCSTAEventBodyLayouts) {
        AcdEventKind kind;
        if (AcdEventKindOf(kCSTAClassUnsolicitedEvent, layout.eventType, false, &kind) &&
            RestrictsLocalConnectionState(kind))
            m_StateOffsets[static_cast<size_t>(kind)] =
                static_cast<int32_t>(LocalConnectionInfoOffset(layout));
    }
    for (size_t kind = 0; kind < m_Readers.size(); ++kind)
        for (size_t interpretation = 0; interpretation < kInterpretationCount; ++interpretation)
            m_Readers[kind][interpretation] = FindAcdRecordReaderIntoDefaults(
                static_cast<AcdInterpretation>(interpretation), static_cast<AcdEventKind>(kind));
}

// Made inline in Handle, its one caller.
[[gnu::always_inline]] inline void TdmCstaDispatch::CallEvent(CstaEventContext& event, AcdEventKind kind) {
    // Only the events whose local connection state is restricted read it.
    const int32_t stateOffset = m_StateOffsets[static_cast<size_t>(kind)];
    if (stateOffset >= 0) {
        const int32_t state = ReadBodyInt32(*event.image, static_cast<size_t>(stateOffset));
        if (!LocalConnectionStateServed(kind, state)) {
            QVOTraceMessage(FAIL_CSTA, "%s - Invalid localConnectionInfo %d specified.", event.handler,
                            state);
            return;
        }
    }
    Peripheral* peripheral = event.peripheral;
    const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(*event.image));
    if (peripheral == nullptr && kind == E::kRouteRequest) peripheral = FindEventPeripheral(peripheralID);
    if (peripheral == nullptr) {
        // The route request of an unknown peripheral is refused to its QTF by the common handling.
        m_Common.Handle(event);
        return;
    }
    const int32_t clientType = peripheral->GetClientType();
    const AcdInterpretation interpretation = AcdPrivateDataChoice(kind, clientType);
    if (interpretation == I::kReject) {
        QVOTraceMessage(FAIL_CSTA, AcdRejectText(kind), clientType, peripheralID);
        if (AcdRejectEndsHandling(kind)) return;
    }
    ReusedTdmEvent reused(m_Kept, m_KeptBusy);
    TdmCstaEvent& tdm = reused.Event();
    tdm.context = &event;
    tdm.kind = kind;
    tdm.clientType = clientType;
    tdm.interpretation = interpretation;
    ReadTdmPrivateDataInline(tdm, event.area2, event.handler,
                             m_Readers[static_cast<size_t>(kind)][static_cast<size_t>(interpretation)]);
    // With the stand-ins, the function registered for the event's kind is called here (the events that
    // read no private data have no kind: they never come this way).
    if (m_Handlers == nullptr) {
        if (const TdmCallEventFn registered = Registered().callEvents[static_cast<size_t>(kind)]) {
            registered(tdm, m_Common);
            return;
        }
    }
    Handlers().CallEvent(tdm, m_Common);
}

void TdmCstaDispatch::Handle(CstaEventContext& event) {
    if (event.row == nullptr || event.image == nullptr) {
        m_Common.Handle(event);
        return;
    }
    const uint16_t eventClass = event.row->eventClass;
    const uint16_t eventType = event.row->eventType;
    AcdEventKind kind;
    // The call events (unsolicited class) are most events: their class is asked first.
    if (eventClass == kCSTAClassUnsolicitedEvent) {
        if (IgnoredByTdm(eventClass, eventType)) return;
        if (eventType == 155 && event.peripheral != nullptr) {
            Handlers().ClearAllActiveCalls(*event.peripheral, ReadBodyInt32(*event.image, 0), event,
                                           m_Common);
            return;
        }
        // Only the delivered event (57) has two forms; the dispatcher names the alerting one by its
        // handler. The dispatcher's name is most often the very text here (the linker keeps one copy of a
        // text).
        static constexpr const char* kAlerting = "CSTACallAlertingDevice";
        const bool alerting = eventType == 57 && event.handler != nullptr &&
                              (event.handler == kAlerting || std::strcmp(event.handler, kAlerting) == 0);
        if (!AcdEventKindOf(eventClass, eventType, alerting, &kind)) {
            if ((eventType == 60 || eventType == 68) && event.peripheral != nullptr) {
                // The failed and call information events read no private data.
                TdmCstaEvent tdm;
                tdm.context = &event;
                tdm.clientType = event.peripheral->GetClientType();
                Handlers().CallEvent(tdm, m_Common);
                return;
            }
            m_Common.Handle(event);
            return;
        }
    } else {
        if (eventClass == kCSTAClassConfirmationEvent) {
            Handlers().Confirmation(event, m_Common);
            return;
        }
        if (eventClass == kCSTAClassEventReport && (eventType == 87 || eventType == 93)) {
            Handlers().EventReport(event, m_Common);
            return;
        }
        // The route request.
        if (!AcdEventKindOf(eventClass, eventType, false, &kind)) {
            m_Common.Handle(event);
            return;
        }
    }
    CallEvent(event, kind);
}

void InstallTdmCstaDispatch() {
    static TdmCstaDispatch dispatch(GetCstaEventHandlers());
    if (&GetCstaEventHandlers() != &dispatch) SetCstaEventHandlers(&dispatch);
    g_Dispatch = &dispatch;
}

TdmCstaDispatch* GetTdmCstaDispatch() {
    return g_Dispatch;
}
