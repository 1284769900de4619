/*
 * Registers one handler for each of eight call event kinds with the TDM dispatch, which then calls
 * it with the event and the common handlers it can fall back on.
 */
#include "flavour/tdm/connection/tdm_connection_install.h"

#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

// The setter takes no dispatch object, so the registration is process-wide; setting a kind to
// nullptr takes its handler out again.
void InstallTdmConnectionForms() {
    SetTdmCallEventHandler(AcdEventKind::kEstablished, &TdmEstablishedEvent);
    SetTdmCallEventHandler(AcdEventKind::kOriginated, &TdmOriginatedEvent);
    SetTdmCallEventHandler(AcdEventKind::kQueued, &TdmQueuedEvent);
    SetTdmCallEventHandler(AcdEventKind::kServiceInitiated, &TdmServiceInitiatedEvent);
    SetTdmCallEventHandler(AcdEventKind::kHeld, &TdmHeldEvent);
    SetTdmCallEventHandler(AcdEventKind::kRetrieved, &TdmRetrievedEvent);
    SetTdmCallEventHandler(AcdEventKind::kConferenced, &TdmConferencedEvent);
    SetTdmCallEventHandler(AcdEventKind::kTransferred, &TdmTransferredEvent);
}
