/*
 * Connects the request handlers and three adapter objects to the rest of the program. Once
 * InstallCtiRequests has run, the dispatcher picks a handler by message type and passes it the
 * block, the body and its length, while agent state answers, reload states and peripheral services
 * are reached through the installed interfaces.
 */
#include "cti/requests/cti_requests_install.h"

#include "cti/cti_dispatcher.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_call_data_requests.h"
#include "cti/requests/cti_call_requests.h"
#include "cti/requests/cti_peripheral_reload.h"
#include "events/third_party/tp_request_seams.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/cti_agent_state_reload.h"

namespace {

// The answer of a query of an agent's state that the switch confirmed or refused.
class AgentStateAnswer : public CtiAgentStateAnswer {
  public:
    void ProcessCTIGetAgentStateResp(int32_t invokeID, Peripheral* peripheral, Agent* agent, int32_t mrdID,
                                     const std::string& uniqueInstanceID) override {
        // The cti_requests:: qualifier is needed: the bare name would find this member, which
        // hides the free function.
        cti_requests::ProcessCTIGetAgentStateResp(invokeID, peripheral, agent, mrdID, uniqueInstanceID);
    }
};

using RequestHandler = void (*)(CTICtrlBlock&, const uint8_t*, size_t);

// The handler is a template argument, so the lambda captures nothing and each instantiation calls
// its own handler. The XRB header is dropped here because RequestHandler has no parameter for it.
template <RequestHandler handler>
void Register(CTIDispatcher& dispatcher, uint8_t type) {
    dispatcher.Register(type, [](CTICtrlBlock& block, const XrbHeader&, const uint8_t* body, size_t length) {
        handler(block, body, length);
    });
}

}  // namespace

void InstallCtiRequests(CTIDispatcher& dispatcher) {
    using namespace cti_requests;
    Register<&ProcessCTIGetAgentStateReq>(dispatcher, kGetAgentStateReq);
    Register<&ProcessCTISetClientStatusReq>(dispatcher, kSetClientStatusReq);
    Register<&ProcessCTIGetAgentStatsReq>(dispatcher, kGetAgentStatsReq);
    Register<&ProcessCTIGetGroupStatsReq>(dispatcher, kGetGroupStatsReq);
    Register<&ProcessCTISendCallDataInd>(dispatcher, kSendCallDataInd);
    Register<&ProcessCTIReleaseCallReq>(dispatcher, kReleaseCallReq);
    Register<&ProcessCTIValidateCallReq>(dispatcher, kValidateCallReq);
    Register<&ProcessCTISetAppDataReq>(dispatcher, kSetAppDataReq);
    Register<&ProcessCTIBadCallReq>(dispatcher, kBadCallReq);
    Register<&ProcessCTISetDeviceAttributesReq>(dispatcher, kSetDeviceAttributesReq);
    Register<&ProcessCTISetCallDataReq>(dispatcher, kSetCallDataReq);
    Register<&ProcessCTIGetPreCallReq>(dispatcher, kGetPreCallReq);
    // These three objects are static because only their addresses are handed over, so they must
    // outlive this call.
    static CtiReloadAgentStates reload;
    SetCtiAgentStateReload(&reload);
    static AgentStateAnswer answer;
    SetCtiAgentStateAnswer(&answer);
    static PeripheralCtiReload peripherals;
    SetCtiPeripheralServices(&peripherals);
}
