#include "cti/cti_install.h"

#include <cstddef>
#include <cstdint>

#include "cti/cti_agent_event_provider.h"
#include "cti/cti_block_targets.h"
#include "cti/cti_call_events.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_dispatcher.h"
#include "events/third_party/cti_csta_request.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

CTIDispatcher& InstallCtiClients() {
    InstallCtiBlocks();
    InstallCtiAgentEventBuffer();
    InstallCtiCallEvents();
    static CTIDispatcher ctiDispatcher;
    // A KVQ media login (class 17 type 49, the image after the CTI number) meets the peripheral's agent login
    // limits before anything else of it is handled.
    ctiDispatcher.Register(kKVQMediaLoginReq,
                           [](CTICtrlBlock&, const XrbHeader&, const uint8_t* body, size_t length) {
                               if (body != nullptr && length >= 4)
                                   PeripheralAgents::RouteKVQMediaLoginReq(body + 4, length - 4);
                           });
    // A CTI client's third-party request goes to the third-party dispatcher; one the pair sent to its own
    // input is the console's, whose answers are traced, not sent to the CTI clients.
    ctiDispatcher.Register(kCTICSTARequestType, [](CTICtrlBlock& block, const XrbHeader& header,
                                                   const uint8_t* body, size_t length) {
        ProcessCTICSTAReq(
            block.GetCTINumber(), body, length,
            CTIDispatcher::FromOwnInput(header) ? TPInvokeSource::kKQInternal : TPInvokeSource::kCTIClient);
    });
    return ctiDispatcher;
}
