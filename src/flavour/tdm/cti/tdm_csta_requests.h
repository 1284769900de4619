// CSTA service requests of CTI clients in qvo-tdm: CTI_CSTA_MESSAGE reaches the common third-party
// dispatcher without the client's identity text (the TDM flavour neither keeps nor sends one), the
// recording requests are not served (universal failure 71, the common table's rule for a flavour without
// them), and setting an agent's state takes the TDM form: the phone type of a log-in from the TDM table,
// no login enforcement and no failover data. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events/third_party/tp_request_dispatcher.h"

class CTIDispatcher;
struct TPRequest;

namespace tdm_cti {

// The phone type a log-in gives an agent whose desk settings have remote agent type `remoteAgentType`,
// for the request's work mode: the work mode (3 → 1, 4 → 2) where the TDM table admits it, else the remote
// agent type.
int32_t TdmLoginPhoneType(int32_t remoteAgentType, int32_t workMode);
// CSTA_SET_AGENT_STATE in the TDM form.
void ProcessTdmSetAgentState(const TPRequest& request);
// CTI_CSTA_MESSAGE of the CTI server `ctiNumber` (the body with the CTI number first): read, checked for
// the request class, and handed on with no identity text (a console request, from the pair's own input, as
// the console's: `source` kKQInternal).
void ProcessTdmCTICSTAReq(int32_t ctiNumber, const uint8_t* body, size_t length,
                          TPInvokeSource source = TPInvokeSource::kCTIClient);

void InstallTdmCstaRequests(CTIDispatcher& dispatcher);

}  // namespace tdm_cti
