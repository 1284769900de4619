/*
 * Registers the TDM clearing objects and handlers by address in one pass; no call is touched here.
 */
#include "flavour/tdm/clearing/tdm_clearing_install.h"

#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "flavour/tdm/clearing/tdm_cleared_events.h"
#include "flavour/tdm/clearing/tdm_clearing_form.h"
#include "flavour/tdm/clearing/tdm_tcd_record.h"
#include "model/call/seams/call_services.h"

void InstallTdmClearingForms() {
    // Static, like the layout below, because its address is handed out and must stay valid after
    // this function returns; a repeated call passes the same object.
    static TdmCallTermination termination;
    SetCallEnding(&termination);
    static TdmClosedCallRecordLayout layout;
    SetClosedCallRecordLayout(&layout);
    InstallTdmCallClearingForm();
    InstallTdmCallListServices();
    SetTdmCallEventHandler(AcdEventKind::kConnectionCleared, &TdmConnectionClearedEvent);
    SetTdmCallEventHandler(AcdEventKind::kCallCleared, &TdmCallClearedEvent);
    SetTdmClearAllActiveCallsHandler(&TdmClearAllActiveCalls);
}
