#include "routing/route_request_sequence.h"

#include <algorithm>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/call/call.h"
#include "model/peripheral/routing/new_call_request.h"
#include "platform/byte_order.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace {

bool IsIPPeripheral(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

}  // namespace

int32_t RouteRequestSequenceNumber(Call& call, int32_t clientType) {
    int32_t sequence = call.GetRouterCallKeySequenceNumber();
    const RouterCallKey key = call.GetRouterCallKey();
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    RouterCallKeyObj* known = block != nullptr && IsValidRouterCallKey(key)
                                  ? router_call_keys::Find(*block, key.dateOfCall, key.callID)
                                  : nullptr;
    if (known != nullptr && known->m_SequenceNumber > 0) {
        sequence = std::max(sequence, known->m_SequenceNumber);
        if (call.GetState() == CS_ALERTING && IsIPPeripheral(clientType)) {
            sequence = known->NextSequenceNumber(info->GetCurrentTime());
            call.SetRONARouterCallKeySequenceNumber(sequence);
        }
    }
    return sequence > 0 ? sequence : 1;
}

const Call& RouteRequestNetworkCall(const Call& call) {
    constexpr uint64_t kNineSeconds = 9 * 10'000'000ull;  // talk time in 100-ns units
    if (call.HasNetworkRCID() || call.GetTalkTime() > kNineSeconds) return call;
    const Call* original = call.GetConsultationOriginalCall();
    return original != nullptr ? *original : call;
}

void TakeRouteRequestNetworkData(const Call& call, int32_t physicalControllerID, int32_t routingClientID,
                                 int32_t crossReferenceID, NewCallRequest& request) {
    const Call& network = RouteRequestNetworkCall(call);
    const Call::NetworkCallData data = network.GetNetworkCallData();
    CallIdSet& jvn = request.jvnCallID;
    jvn = CallIdSet{};
    jvn.pcid = static_cast<int16_t>(data.physicalControllerID);
    jvn.rcid = static_cast<int16_t>(data.routingClientID);
    jvn.remote[0] = static_cast<int16_t>(data.remotePhysicalControllerID);
    jvn.remote[1] = static_cast<int16_t>(data.remoteRoutingClientID);
    jvn.did = data.dialogID;
    jvn.remDid = data.remoteDialogID;
    jvn.grp = data.groupDeliveryKey;
    jvn.data = data.data;
    jvn.rtrData = data.routerPrivateData;
    jvn.ccid[0] = static_cast<int32_t>(platform::LoadU32(data.ccid.data()));
    jvn.ccid[1] = static_cast<int32_t>(platform::LoadU32(data.ccid.data() + 4));
    request.jvnCalledParty = data.calledPartyNumber;
    network.FillVXRTDialogData(&request.kqCallID, static_cast<int16_t>(physicalControllerID),
                               static_cast<int16_t>(routingClientID), routingClientID, crossReferenceID, 0,
                               nullptr);
}
