/*
 * Runs the three installers one after another; it checks no result and keeps no state of its own.
 */
#include "events/third_party/tp_install.h"

#include "events/third_party/device_agent_requests.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_request_handlers.h"

void InstallThirdPartyRequests() {
    InstallTPRequestHandlers();
    InstallDeviceAgentRequests();
    InstallTPConfirmations();
}
