/*
 * Default form of the call-list operations: the monitor pass and the dialog id search go back to
 * the lists' own members, and clearing acts on the call alone.
 */
#include "model/peripheral/calls/call_list_form.h"

#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/calls/peripheral_call_lists.h"

QVO_SEAM_DEFINE(PeripheralCallListForm)

void PeripheralCallListForm::MonitorDeadCalls(PeripheralCallLists& lists) {
    lists.MonitorDeadCallsCommonForm();
}

void PeripheralCallListForm::ClearCallOfAllCalls(PeripheralCallLists& /*lists*/, PeripheralCall& call,
                                                 bool /*active*/, int32_t cause) {
    // Set before Cleared, so that the clearing already finds the cause on the call.
    call.SetEventCause(cause);
    call.Cleared(0);
}

PeripheralCall* PeripheralCallListForm::FindCallByDialogID(const PeripheralCallLists& lists,
                                                           int32_t dialogID) {
    return lists.FindFirstCallByVRURouterDID(dialogID);
}
