#include "operations/kq_link/operations_install.h"

#include <cstdint>

#include "cti/cti_dispatcher.h"
#include "operations/app_paths/agent_model_provider.h"
#include "operations/app_paths/application_path.h"
#include "operations/app_paths/kvq_session_configuration.h"
#include "operations/kq_link/link_providers.h"
#include "operations/kq_link/peripheral_status_link.h"

void InstallOperations(bool tvlForm, CTIDispatcher& cti) {
    // Application paths keep their client sessions in qvo-tvl only.
    EnablePathSessions(tvlForm);
    app_paths::InstallKVQSessionConfiguration();
    // The agents, MRD entries and memberships of the agent model as the paths' session starts reach them.
    app_paths::InstallAgentModel();
    // A peripheral's mode change reaches the CTI server as the KQ's status.
    InstallPeripheralStatusLink();
    InstallLinkProviders(
        [&cti](const XrbHeader& header, const uint8_t* body) { cti.ProcessCTIMsgs(header, body); });
}
