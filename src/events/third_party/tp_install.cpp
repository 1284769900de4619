#include "events/third_party/tp_install.h"

#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_request_handlers.h"

void InstallThirdPartyRequests() {
    InstallTPRequestHandlers();
    InstallTPConfirmations();
}
