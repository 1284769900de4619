/*
 * Turns the route data that the TDM dispatch read from a vendor record into the fields the common
 * routing takes, and runs the common route request with them. TdmRouteRequest finds the
 * peripheral, builds the fields and settles whether the call step is skipped, all before
 * RouteRequest, which is handed the finished fields. For ATT the call it returns then gets its
 * call reference id and DNIS. The route end and call information handlers pass their event on to
 * the common handlers.
 */
#include "flavour/tdm/routing/tdm_route_request.h"

#include <cstring>

#include "config/config_table_objects.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "routing/requests/route_request_operation.h"
#include "routing/route_answers.h"
#include "routing/translation_routes_request.h"

namespace {

bool IsATT(int32_t clientType) {
    return clientType == 1 || clientType == 12;
}

}  // namespace

RouteRequestPrivateFields TdmRouteRequestFields(const TdmCstaEvent& event) {
    RouteRequestPrivateFields fields;
    // Returns before the vendor values are looked at, so `present` stays false and `readGeneric`
    // alone tells the common routing where to read.
    if (event.interpretation == AcdInterpretation::kPD) {
        fields.readGeneric = true;
        return fields;
    }
    // Without a vendor record that was read, the defaults go out: `present` and `readGeneric` are
    // both false.
    if (!IsAcdVendorRecord(event.interpretation) || !event.privateDataRead) return fields;
    const AcdWorkingValues& v = event.values;
    fields.present = true;
    fields.requestType = v.routeRequestType;
    // A device the record leaves unset reads as 0 (the route data's defaults).
    fields.deviceNumber = v.devNum != -1 ? v.devNum : 0;
    fields.deviceType = v.devType != -1 ? v.devType : 0;
    fields.dnis = v.routeDNIS;
    if (v.variablesPresent)
        for (size_t i = 0; i < fields.variables.size() && i < v.variables.size(); ++i)
            fields.variables[i] = v.variables[i];
    if (v.eccSize > 0 && v.eccData != nullptr) fields.ecc.assign(v.eccData, v.eccData + v.eccSize);
    fields.cocCallID = v.coc.callID;
    fields.cocDeviceID = v.coc.deviceID;
    fields.cocDeviceIDType = v.coc.devIDType;
    return fields;
}

bool TdmSkipsRoutedCall(Peripheral& peripheral, const RouteRequestEvent& event,
                        const RouteRequestPrivateFields& fields) {
    if (!IsATT(peripheral.GetClientType())) return false;
    // A request already held under this cross-reference id settles the answer before any target is
    // looked up.
    if (RoutingOf(peripheral).Client().FindRoutedCall(event.routingCrossRefID) != nullptr) return true;
    const RouteRequestRouteData routeData{fields.deviceNumber, fields.deviceType, fields.dnis};
    const PeripheralTarget* target =
        FindRouteRequestPeripheralTarget(peripheral, routeData, event.currentRoute, nullptr);
    // The target is dereferenced only once the translation route test has passed, so the order of
    // the two conditions matters.
    return IsTranslationRouteTarget(target) &&
           peripheral.Calls().FindPendingPreRoutedCall(target->GetPeripheralTargetID()) != nullptr;
}

void TdmRouteRequest(TdmCstaEvent& event, CstaEventHandlers& common) {
    CstaEventContext& context = *event.context;
    Peripheral* peripheral = context.peripheral;
    if (peripheral == nullptr) {
        GlobalInformation* info = GetGlobalInformation();
        QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
        // Every step of this lookup may give null, and the cast gives null for an object that is
        // not a Peripheral; all these cases meet in the one check below.
        peripheral = block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(
                                            static_cast<int32_t>(CSTAPeripheralID(*context.image))))
                                      : nullptr;
    }
    if (peripheral == nullptr) {
        // The common handling refuses the request of an unknown peripheral to its QTF.
        common.Handle(context);
        return;
    }
    const RouteRequestEvent request = ReadRouteRequestEvent(*context.image);
    RouteRequestPrivateFields fields = TdmRouteRequestFields(event);
    fields.skipCallStep = TdmSkipsRoutedCall(*peripheral, request, fields);
    const GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
    if (flags != nullptr && flags->GetDisplayRouteMsg() != 0)
        CSTADisplayCallEventReports(*context.image, kCSTARouteRequestType);
    Call* call = RoutingOf(*peripheral).RouteRequest(*context.image, context.area2, &fields);
    // The client type tested here is the event's, while TdmSkipsRoutedCall asks the peripheral for
    // its own.
    if (call == nullptr || !IsATT(event.clientType) || !event.privateDataRead) return;
    if (event.clientType == 12 && !event.values.callReferenceID.empty())
        call->SetSCT_CallReferenceID(event.values.callReferenceID.c_str());
    // The ATT record's own DNIS (offset 494) updates the call when the QTF asks for it, or fills an empty
    // one.
    const std::string& dnis = event.values.dnis;
    if (dnis.empty()) return;
    const QTFCtrlBlock* qtf = peripheral->GetQTFCtrlBlock();
    const char* current = call->GetDNIS();
    // A call that holds "8001" when the record says "8002" keeps "8001" unless the QTF setting is
    // nonzero; a null or empty DNIS is filled whatever the setting, even without a QTF block.
    if ((qtf != nullptr && qtf->GetNewCallOffersUpdateDNIS() != 0) || current == nullptr || current[0] == 0)
        call->SetDNIS(dnis.c_str());
}

void TdmRouteEnd(CstaEventContext& event, CstaEventHandlers& common) {
    // The route end keeps the common course; the TDM flavour sends the router no dialogue failure for it.
    common.Handle(event);
}

void TdmCallInformationEvent(TdmCstaEvent& event, CstaEventHandlers& common) {
    if (event.context != nullptr) common.Handle(*event.context);
}
