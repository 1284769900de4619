/*
 * Binds the TDM handlers for delivered, diverted, network-reached and failed call events to the
 * TDM dispatch, then installs the call-target form and adds the delivery event texts.
 */
#include "flavour/tdm/delivery/tdm_delivery_install.h"

#include "flavour/tdm/delivery/tdm_call_progress.h"
#include "flavour/tdm/delivery/tdm_call_target_form.h"
#include "flavour/tdm/delivery/tdm_delivered.h"
#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"

void InstallTdmDeliveryForms() {
    // A delivered event comes in two kinds, offered and alerting, and each has its own handler.
    SetTdmCallEventHandler(AcdEventKind::kDeliveredOffered, &TdmCallOfferedDevice);
    SetTdmCallEventHandler(AcdEventKind::kDeliveredAlerting, &TdmCallAlertingDevice);
    SetTdmCallEventHandler(AcdEventKind::kDiverted, &TdmDivertedEvent);
    SetTdmCallEventHandler(AcdEventKind::kNetworkReached, &TdmNetworkReachedEvent);
    // The failed event reads no private data: it is registered by its type.
    SetTdmUnreadCallEventHandler(60, &TdmFailedEvent);
    InstallTdmCallTargetForm();
    AddTdmDeliveryEventTexts();
}
