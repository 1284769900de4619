#include "model/call/call_model.h"

#include "controller/control_block_part.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"

QVO_SEAM_DEFINE(CallKeySource)
QVO_SEAM_DEFINE(CallAgents)
QVO_SEAM_DEFINE(CallEnding)
QVO_SEAM_DEFINE(VRUComponents)
QVO_SEAM_DEFINE(VXRTDialogues)
QVO_SEAM_DEFINE(CallCtiNotices)
QVO_SEAM_DEFINE(CallStatistics)

void CallEnding::EndCall(Call& call, int32_t failed, int32_t /*notifyCTI*/) {
    if (failed != 0) call.SetFlag(CallFlag::CallFailed);
    call.SetFlag(CallFlag::CallTerminated);
    if (call.GetPeripheral() == nullptr) return;
    call.UnfileFromPeripheral();
    if (CallPool* pool = CallPool::Find(*call.GetPeripheral())) pool->Free(&call);
}

void CallEnding::TerminateCall(Call& call, int32_t /*flag*/) {
    EndCall(call, 0, 1);
}

void CallEnding::Cleared(Call& call, int32_t /*flag*/) {
    EndCall(call, 0, 1);
}

void CallEnding::ClearConnection(Call& call, const ConnectionIDObj& /*cleared*/, Call* /*partyCall*/) {
    EndCall(call, 0, 1);
}

int32_t CallEnding::RNACallHandler(Call& call, int32_t /*reason*/, int32_t /*cause*/) {
    if (call.GetPeripheral() != nullptr && call.IsPendingRNAAbort())
        call.GetPeripheral()->Calls().RemovePendingRNAAbortCall(call);
    return 0;
}

void InstallCallModel() {
    // A pool received with a state is deleted with its peripheral like one made here.
    InstallPart<CallPool>();
}
