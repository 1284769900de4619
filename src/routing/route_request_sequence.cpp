#include "routing/route_request_sequence.h"

#include <algorithm>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/call/call.h"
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
