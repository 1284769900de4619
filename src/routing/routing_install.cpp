// The installation of the routing client: the routing objects of the peripherals, the provider of the
// peripheral's routing services, the route request and meters handler in front of the CSTA handlers, and
// the writer of the QTF's routing-client configuration entry.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "config/rows/pending_routing_clients.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/third_party/tp_services.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/dispatch/csta_dispatcher.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_config_download.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "platform/byte_order.h"
#include "platform/message_table.h"
#include "routing/cti_route_requests.h"
#include "routing/nct_events.h"
#include "routing/peripheral_routing.h"
#include "routing/requests/route_request_operation.h"
#include "routing/route_answers.h"
#include "routing/router_dispatch.h"
#include "routing/routing_support.h"
#include "routing/seams/simplified_vru_rc_seam.h"
#include "routing/vru_port_maps.h"

namespace {

using routing_support::Block;

const platform::MessageText kRouterMessageTexts[] = {
    {kEventBeginForUnknownRoutingClient,
     "The router's routing-client answer names routing client %1, which no peripheral has."},
    {kEventHaltForUnknownRoutingClient,
     "The router's halt request names routing client %1, which no peripheral has."},
    {kEventRouterMessageNotTaken,
     "A router message for routing client %1 was not taken: no peripheral has it or its QTF is not active."},
    {kEventRouterDeviantMessage, "The router could not serve a message of type %2 of routing client %1."},
};

// The routing objects of every peripheral, by peripheral id; an entry made for another Peripheral object
// (the model was rebuilt) is made again.
// Never destroyed: a peripheral may still be destroyed while the process ends.
std::map<int32_t, std::unique_ptr<PeripheralRouting>>& Routings() {
    static auto* routings = new std::map<int32_t, std::unique_ptr<PeripheralRouting>>;
    return *routings;
}

}  // namespace

QVO_SEAM_DEFINE(SimplifiedVRURCConfiguration)

PeripheralRouting& RoutingOf(Peripheral& peripheral) {
    std::unique_ptr<PeripheralRouting>& slot = Routings()[peripheral.GetPeripheralID()];
    if (!slot || &slot->GetPeripheral() != &peripheral)
        slot = std::make_unique<PeripheralRouting>(peripheral);
    return *slot;
}

void ForgetAllRoutings() {
    Routings().clear();
}

size_t NumRoutings() {
    return Routings().size();
}

Peripheral* FindPeripheralByRoutingClientID(int32_t routingClientID) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr || routingClientID == kNoRoutingClient) return nullptr;
    for (int32_t id : block->GetPeripheralIDs()) {
        auto* peripheral = dynamic_cast<Peripheral*>(block->FindPeripheral(id));
        if (peripheral != nullptr && peripheral->GetRCServiceRoutingClientID() == routingClientID)
            return peripheral;
    }
    return nullptr;
}

namespace {

RCTableRow RowOf(const config_rows::RoutingClientConfigRecord& record) {
    RCTableRow row;
    row.routingClientID = record.GetRoutingClientID();
    row.timeoutThreshold = record.GetTimeoutThreshold();
    row.lateThreshold = record.GetLateThreshold();
    row.timeoutLimit = record.GetTimeoutLimit();
    row.defaultMediaRoutingDomain = record.GetDefaultMediaRoutingDomainID();
    row.congestionTreatmentMode = record.GetCongestionTreatmentMode();
    row.name = record.GetName();
    row.configString = record.GetConfigParam();
    row.defaultLabel = record.GetCongestionTreatmentLabel();
    return row;
}

class RoutingServices : public PeripheralRoutingServices {
  public:
    void StartRCRequestTimer(Peripheral& peripheral) override {
        PeripheralRouting& routing = RoutingOf(peripheral);
        routing.FollowConfiguration();
        routing.Service().StartRCRequestTimer();
    }
    void DeactivateRCService(Peripheral& peripheral) override {
        PeripheralRouting& routing = RoutingOf(peripheral);
        routing.Service().DeactivateRCService();
        routing.Client().RemoveAllRoutedCalls();
    }
    void ConfigureRCService(Peripheral& peripheral, int32_t operation, int32_t routingClientID) override {
        PeripheralRouting& routing = RoutingOf(peripheral);
        RCService& service = routing.Service();
        // A routing-client row that came before the peripheral's row is applied on an update of an inactive
        // service, and then leaves the pending list.
        const config_rows::RoutingClientConfigRecord* pending =
            operation == 3 && !service.IsRCServiceActive()
                ? config_rows::FindPendingRoutingClientConfig(routingClientID)
                : nullptr;
        const RCTableRow row = pending != nullptr ? RowOf(*pending) : RCTableRow{};
        service.ConfigureRCService(operation, routingClientID, pending != nullptr ? &row : nullptr);
        const int32_t type = peripheral.GetClientType();
        if (pending != nullptr && (type == 51 || type == 52)) {
            // The IVR peripherals of a call manager take the routing-client part too.
            GetSimplifiedVRURCConfiguration().ConfigureSimplifiedVRURCService(peripheral, row,
                                                                              routingClientID);
        }
        if (pending != nullptr) config_rows::RemovePendingRoutingClientConfig(pending);
    }
    void ConfigureRCTables(Peripheral& peripheral,
                           const config_rows::RoutingClientConfigRecord& record) override {
        PeripheralRouting& routing = RoutingOf(peripheral);
        routing.FollowConfiguration();
        routing.Service().ConfigureRCTables(RowOf(record));
    }
    void MonitorRoutedCalls(Peripheral& peripheral) override {
        QVOCtrlBlock* block = Block();
        if (block != nullptr)
            RoutingOf(peripheral).MonitorRoutedCalls(block->GetRoutingClientMonitorTimeout());
    }
    bool IsRCServiceActive(Peripheral& peripheral) override {
        return RoutingOf(peripheral).Service().IsRCServiceActive();
    }
    void ResetMeters(Peripheral& peripheral) override { peripheral.RoutingClientOf().ResetMeters(); }
    void ReportCongestionDuration(Peripheral& peripheral) override {
        peripheral.RoutingClientOf().ReportCongestionDuration();
    }
    void PeripheralDestroyed(Peripheral& peripheral) override {
        auto found = Routings().find(peripheral.GetPeripheralID());
        if (found != Routings().end() && &found->second->GetPeripheral() == &peripheral)
            Routings().erase(found);
    }
};

// The QTF's route request, its route end and its routing-client meters go to the peripheral's routing; every
// other event to the handlers behind.
class RoutingEventHandler : public CstaEventHandlers {
  public:
    explicit RoutingEventHandler(CstaEventHandlers& next) : m_Next(next) {}
    void Handle(CstaEventContext& event) override {
        if (event.row != nullptr && event.image != nullptr) {
            if (event.row->eventClass == 3 && event.row->eventType == kCSTARouteRequestType) {
                RouteRequest(*event.image, event.area2);
                return;
            }
            if (event.row->eventClass == 6 && event.row->eventType == kCSTARouteEndEventType) {
                RouteEnd(*event.image);
                return;
            }
            if (event.row->eventClass == 6 && event.row->eventType == 93 && Meters(event)) return;
        }
        m_Next.Handle(event);
    }

  private:
    // The route request reaches the routing of its peripheral; one of an unknown peripheral is refused with
    // a route end of 1004 to the QTF that sent it.
    static void RouteRequest(const CSTAImage& image, const uint8_t* area2) {
        QVOCtrlBlock* block = Block();
        const int32_t pid = static_cast<int32_t>(CSTAPeripheralID(image));
        auto* peripheral = block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(pid)) : nullptr;
        if (peripheral == nullptr) {
            LNQTraceMessage("CSTARouteRequestEvent - Dropped because of invalid PeripheralID:%d.", pid);
            const RouteRequestEvent event = ReadRouteRequestEvent(image);
            SendRouteEndRequest(CSTAEventCarrier(), pid, event.routeRegisterReqID, event.routingCrossRefID,
                                kErrorUnknownPID);
            return;
        }
        GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
        if (flags != nullptr && flags->GetDisplayRouteMsg() != 0)
            CSTADisplayCallEventReports(image, kCSTARouteRequestType);
        RoutingOf(*peripheral).RouteRequest(image, area2);
    }
    // The route end event reaches the routing of its peripheral.
    static void RouteEnd(const CSTAImage& image) {
        QVOCtrlBlock* block = Block();
        const int32_t pid = static_cast<int32_t>(CSTAPeripheralID(image));
        auto* peripheral = block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(pid)) : nullptr;
        if (peripheral == nullptr) {
            QVOTraceMessage(
                2,
                "CSTARouteEndEvent- Unable to find Peripheral for peripheralID %d and routingcrossRefID %d.",
                pid, ReadRouteEndEvent(image).routingCrossRefID);
            return;
        }
        RoutingOf(*peripheral).RouteEnd(image);
    }
    // The private event of the routing-client meters: the record follows the private type in area 2.
    static bool Meters(const CstaEventContext& event) {
        if (event.area2 == nullptr) return false;
        uint8_t type[4];
        if (ReadPrivateData(event.area2, 0, type, sizeof type) == 0 ||
            static_cast<int32_t>(platform::LoadU32(type)) != kCSTAPrivateRCCallMeters)
            return false;
        QVOCtrlBlock* block = Block();
        const int32_t pid = static_cast<int32_t>(CSTAPeripheralID(*event.image));
        auto* peripheral = block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(pid)) : nullptr;
        if (peripheral == nullptr) {
            QVOTraceMessage(2, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.", pid);
            return true;
        }
        // The used length is the area's own word: never read past the area's data.
        const size_t used = std::min<size_t>(PrivateDataLength(event.area2), kPrivateArea2DataMax);
        const size_t length = used > sizeof type ? used - sizeof type : 0;
        RoutingOf(*peripheral).RoutingClientMeters(PrivateDataAt(event.area2, sizeof type), length);
        return true;
    }

    CstaEventHandlers& m_Next;
};

}  // namespace

namespace {

// The route requests meet the CTI clients' pending third-party requests in the controller block's map.
class TPRouteRequestInvocations : public RouteRequestInvocations {
  public:
    int32_t RequestTypeByPLQCallID(const RouterCallKey& key) override {
        TPServices* map = CurrentTPServices();
        const TPCSTAInvocation* invocation = map != nullptr ? map->FindInvocationByPLQCallID(key) : nullptr;
        return invocation != nullptr ? invocation->GetEventType() : 0;
    }
};

}  // namespace

namespace {

// The call handlers' hand-back of a network consultation: the router is asked to reconnect it.
class RoutingConsultReconnection : public NetworkConsultReconnection {
  public:
    void ReconnectNCTCall(Peripheral& peripheral, Call& held, Call& active) override {
        ::ReconnectNCTCall(peripheral, held, active);
    }
};

}  // namespace

void InstallPeripheralRouting() {
    static TPRouteRequestInvocations invocations;
    SetRouteRequestInvocations(&invocations);
    InstallCtiRouteRequests();
    AddRoutingEventTexts();
    static std::once_flag texts;
    std::call_once(texts, [] {
        platform::BuiltInMessageTable().Add(kRouterMessageTexts,
                                            sizeof kRouterMessageTexts / sizeof kRouterMessageTexts[0]);
    });
    static auto* services = new RoutingServices;  // never destroyed, as the routing objects
    SetPeripheralRoutingServices(services);
    // The inter-peripheral port maps answer a VRU's route request for "0" through the peripherals' QTFs.
    static RoutingPortMapWorld portMapWorld;
    SetPortMapWorld(&portMapWorld);
    static RoutingEventHandler handler(GetCstaEventHandlers());
    SetCstaEventHandlers(&handler);
    // A local consultation that meets a network one hands the network one back to the router.
    static RoutingConsultReconnection reconnection;
    SetNetworkConsultReconnection(&reconnection);
    RegisterConfigKindSource(qtf_config::kEntryRoutingClient,
                             [](Peripheral& peripheral, ConfigKindWriter& writer) {
                                 RCService& service = RoutingOf(peripheral).Service();
                                 RoutingOf(peripheral).FollowConfiguration();
                                 RoutingClientConfig entry;
                                 entry.m_RCServiceRoutingClientID = service.m_RCServiceRoutingClientID;
                                 entry.m_RCServiceTimeoutThreshold = service.m_RCServiceTimeoutThreshold;
                                 entry.m_RCServiceLateThreshold = service.m_RCServiceLateThreshold;
                                 entry.m_RCServiceTimeoutLimits = service.m_RCServiceTimeoutLimits;
                                 entry.m_RCDefaultMediaRoutingDomain = service.m_RCDefaultMediaRoutingDomain;
                                 entry.m_RCServiceCFGString = service.m_RCServiceCFGString;
                                 return writer.Append(entry);
                             });
}
