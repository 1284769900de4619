#include "model/call/call_model.h"

#include <vector>

#include "controller/control_block_part.h"
#include "model/call/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/call_services.h"
#include "model/call/call_statistics.h"
#include "model/peripheral/services/peripheral_call_services.h"

QVO_SEAM_DEFINE(CallKeySource)
QVO_SEAM_DEFINE(CallAgents)
QVO_SEAM_DEFINE(CallEnding)
QVO_SEAM_DEFINE(CallStatistics)

void CallEnding::EndCall(Call& call, int32_t failed, int32_t /*notifyCTI*/) {
    if (failed != 0) call.SetFlag(CallFlag::CallFailed);
    call.SetFlag(CallFlag::CallTerminated);
    if (call.GetPeripheral() == nullptr) return;
    GetActiveCallTable().RemoveActiveCall(*call.GetPeripheral(), call);
    if (CallPool* pool = CallPool::Find(*call.GetPeripheral())) pool->Free(&call);
}

void CallEnding::TerminateCall(Call& call, int32_t /*flag*/) {
    EndCall(call, 0, 1);
}

namespace {

class CallModelServices : public PeripheralCallServices {
  public:
    void TerminateAllCalls(Peripheral& peripheral, int32_t flag) override {
        CallPool* pool = CallPool::Find(peripheral);
        if (pool == nullptr) return;
        if (flag == 1) {
            CallPool::DeletePoolOf(peripheral);
            return;
        }
        std::vector<Call*> calls;
        pool->ForEachCall([&calls](Call& call) {
            calls.push_back(&call);
            return true;
        });
        for (Call* call : calls) GetCallEnding().EndCall(*call, 1, 1);
    }
};

}  // namespace

void InstallCallModel() {
    // A pool received with a state is deleted with its peripheral like one made here.
    InstallPart<CallPool>();
    static CallModelServices services;
    SetPeripheralCallServices(&services);
}
