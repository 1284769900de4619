#include "routing/ivr_link/node/routing_client_install.h"

#include <cstdint>

#include "controller/global_information.h"
#include "model/call/seams/call_vru.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/ivr_link/ivr_trunks.h"
#include "routing/ivr_link/node/call_manager_install.h"
#include "routing/ivr_link/node/simplified_vru_download.h"
#include "routing/ivr_link/providers/call_source_providers.h"
#include "routing/ivr_link/providers/routing_client_trunks.h"
#include "routing/ivr_link/providers/vru_component_links.h"
#include "routing/ivr_link/relay_install.h"
#include "routing/peripheral_routing.h"
#include "routing/route_interface/route_interface_install.h"
#include "routing/routed_call_providers.h"
#include "routing/routing_call_services.h"
#include "routing/translation_routes.h"

namespace {

// A call whose IVR context was handed over ends its VXRT dialogue in the controller's dialogue-id list.
class ControllerVXRTDialogues : public VXRTDialogues {
  public:
    void DeleteDialogID(int32_t dialogID) override {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            ::DeleteDialogID(*block, dialogID);
    }
};

}  // namespace

void InstallRoutingClient() {
    static ControllerVXRTDialogues vxrtDialogues;
    SetVXRTDialogues(&vxrtDialogues);
    // The routing client of each peripheral: its start requests, the QTF's route requests, the router's
    // answers.
    InstallPeripheralRouting();
    // A peripheral ending all its calls or a call clearing with a pending route reaches its routed calls.
    InstallRoutingCallServices();
    // A routed call marks its call route pending and completes a delayed clear; a clearing call ends its
    // routed call; pre-routed calls keep the routing clients' labels and their IVR call.
    InstallRoutedCallProviders();
    // The KQ's translation routes, their release to the central controller and their time-outs.
    InstallTranslationRoutes();
    // An IVR peripheral served through call managers is configured with their tables.
    InstallSimplifiedVRUDownload();
    // On a simplified KQ the router sees one dialogue per caller across the call manager and its IVR.
    InstallVXRTDialogueRelay();
    // An IVR call's record goes out through the call manager the IVR serves.
    InstallIVRCallManagers();
    InstallIVRTrunkServices();
    InstallRoutingClientTrunks();
    InstallCallSourceProviders();
    InstallVRUComponentLinks();
    // Route requests at dialed numbers that CTI applications control go to those applications.
    InstallRouteInterface();
}
