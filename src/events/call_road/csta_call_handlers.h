// The handlers of the main road of a call: the delivered event (the call alerts at a device or is offered
// elsewhere), the diverted, established, failed, held and retrieved events, and the connection cleared
// command.
// Each changes the call's state only through its entry operations (SetAlerting, SetConnected, SetHeld,
// SetRetrieved, SetQueued, SetFailed, SetNull), then tells the CTI clients: the call-created or data
// update event and the CTI_CSTA_MESSAGE relay with the arguments the handler worked out. Events of the
// other types go on to the dispatcher's stand-in. Main thread only, nothing kept between events.
#pragma once

#include <cstdint>

#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"

class CSTABase_PD;
class Call;
class CallConnection;
class Peripheral;

// LNQ events of calls the model did not know (with the ReportUnknown settings on): peripheral id, call id,
// trunk, and the text "device\\service\\".
inline constexpr uint32_t kEventUnknownEstablishedCall = 0x61080018;
inline constexpr uint32_t kEventUnknownHeldCall = 0x61080019;
inline constexpr uint32_t kEventUnknownRetrievedCall = 0x6108001B;
inline constexpr uint32_t kEventUnknownDivertedCall = 0x61080069;

// What the connection cleared event does to a found call, chosen by its cause, the local connection state
// and the call's state (the first matching row wins).
enum class ClearedDispatch : uint8_t {
    kRedirect,        // causes 20, 21, 28, 30, 1015
    kFailedEnd,       // localConnectionInfo CS_FAIL: CTI update, the call ends failed
    kCancelled,       // cause 5: event cause 1026, bad call tag, CTI update, the party clears
    kOverride,        // cause 24
    kAlertingIgnore,  // the call is alerting: nothing further
    kOrdinary,        // everything else: the party clears
};
ClearedDispatch CSTAConnectionClearedDispatch(int32_t cause, int32_t localConnectionInfo, int32_t callState);

// The cause relayed to the CTI clients for a call's event cause and ring-no-answer reason code (-1: none)
// and state; the cause as received when no rule applies.
int32_t CSTACTIEventCause(int32_t cause, int32_t callEventCause, int32_t ronaReason, int32_t callState);

// The common handling of an event's private data: traced for an IP peripheral (with the display switch), a
// peripheral that is neither an IP nor a VRU peripheral is reported.
void CSTAProcessPrivateData(Peripheral& peripheral, CSTABase_PD& data);

// The consultation original connection (COC) a private data field names (call id -1 without a device).
CSTAConnectionRecord CSTAConsultOriginalConnection(const CSTABase_PD& data, int field);
// Links a consultation call to its original call, the call of the COC connection: the consultation takes
// the original's call data, becomes a consult call (peripheral call type 12) with the original's call key as
// its parent and points at its original (and the original at it); an originated or service-initiated event
// (types 63, 66) starts its consultation time. → 1 when the call is (or already was) linked, else 0.
int32_t CSTAUpdateConsultativeCallsContext(Peripheral& peripheral, Call* call,
                                           const CSTAConnectionRecord& coc, int32_t eventType,
                                           int32_t countFlag);

// The call that the agent of the extension still shows on a line and that waits on the peripheral's pending
// cleared calls for the connection: it leaves that list, is reactivated for the CTI clients, becomes an
// active call again (not counted as new) and takes its service target again → none when there is none.
Call* CSTAReactivateCall(const CSTAConnectionRecord& connection, Peripheral& peripheral,
                         const char* extension);

// The local connection state applied through the call's entry operations.
void CSTASetCallStateFromConnectionState(const CSTAConnectionRecord& connection, Call& call, int32_t state);

class CstaCallHandlers : public CstaEventHandlers {
  public:
    void Handle(CstaEventContext& event) override;

  private:
    void Delivered(CstaEventContext& event);
    void Diverted(CstaEventContext& event);
    void Established(CstaEventContext& event);
    void Failed(CstaEventContext& event);
    void Held(CstaEventContext& event);
    void Retrieved(CstaEventContext& event);
    void ConnectionCleared(CstaEventContext& event);
};

// The call information event (type 68): the switch's variables and ECC for the call of the connection
// (an active call, else one the device's agent still shows or whose wrap-up data is awaited; none is
// traced, category 2). A conference party hands them to every call of its conference; the CTI clients get
// the call's data update.
void CSTACallInformationEvent(CstaEventContext& event);

// Installs the handlers above as the dispatcher's handlers.
void InstallCstaCallHandlers();
// Installs the provider of the CTI call events the call model raises itself: each goes to the CTI
// subsystem's call events (once; later calls change nothing).
void InstallCallCtiNotices();
