/*
 * Connects the routing client's pre-call processing to the intake in two ways. Router
 * notifications come through the RoutingIntake seam, whose provider passes them on unchanged or,
 * for cancelled keys, takes task ids off the control block's list. Peripheral records come through
 * handlers registered by PD type. InstallPreRouteIntake sets up both, so it has to run before
 * either kind can arrive here.
 */
#include "intake/pre_route_intake.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "intake/services/routing_intake.h"
#include "operations/kq_link/task_ids.h"
#include "operations/pd_service/pd_service.h"
#include "routing/pre_calls/pre_call_messages.h"
#include "routing/pre_calls/pre_call_processing.h"

namespace {

class PreRouteIntake final : public RoutingIntake {
  public:
    bool ReleasePreRoutedCall(uint32_t routerCallKey) override {
        return pre_routing::ReleasePreRoutedCall(routerCallKey);
    }
    void ProcessICCallPreRouteInd(const uint8_t* record, size_t length) override {
        pre_routing::ProcessICCallPreRouteInd(record, length);
    }
    // The task ids of days before `taskDay` are dropped from the head of the list; the first id of a later
    // day ends the walk and is dropped with them.
    void CancelRouterCallKeys(uint32_t taskDay) override {
        GlobalInformation* info = GetGlobalInformation();
        QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        if (block == nullptr) return;
        TaskIDs ids(*block, *info);
        int32_t day = 0, key = 0, sequence = 0;
        // With three ids of day 9 and three of day 10, taskDay 10 takes four and leaves two. The
        // comparison is unsigned, so a negative day would also end the walk.
        while (ids.TakeTaskID(&day, &key, &sequence))
            if (static_cast<uint32_t>(day) >= taskDay) break;
    }
};

// Each handler reads its whole record itself (the floating parts follow the fixed one).
pd_service::PDTypeHandler Handler(size_t fixed, void (*handle)(const uint8_t*, size_t)) {
    pd_service::PDTypeHandler row;
    row.recordSize = fixed;
    // The function pointer is captured by value and the peripheral is ignored, so handlers needing
    // it must find it from the record.
    row.handle = [handle](Peripheral*, const uint8_t* record, size_t length) { handle(record, length); };
    return row;
}

void TraceObsoleteAbort(const uint8_t*, size_t) {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global != nullptr && global->GetDisplayRouteMsg() != 0)
        LNQTraceMessage("ProcessPDDeviceTargetAbortInd obsolete");
}

PreRouteIntake g_Intake;

}  // namespace

// May be called again: the provider is set each time, which restores it after a test has cleared
// it, while the static initialiser registers the PD types only once per process.
void InstallPreRouteIntake() {
    namespace pcm = pre_call_messages;
    SetRoutingIntake(&g_Intake);
    static const bool registered = [] {
        pd_service::RegisterPDType(
            pcm::kDeviceTargetPreCallInd,
            Handler(pcm::kDeviceTargetPreCallFixed, pre_routing::ProcessPDDeviceTargetPreCallInd));
        pd_service::RegisterPDType(pcm::kLegacyPreCallInd,
                                   Handler(pcm::kLegacyPreCallFixed, pre_routing::SendLegacyPreCallInd));
        pd_service::RegisterPDType(pcm::kCallInformationInd,
                                   Handler(pcm::kCallInformationSize, pre_routing::CallInformationInd));
        pd_service::RegisterPDType(pcm::kDeviceTargetAbortInd, Handler(0, TraceObsoleteAbort));
        return true;
    }();
    (void)registered;
}
