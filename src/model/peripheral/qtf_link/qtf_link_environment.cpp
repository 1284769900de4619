// The default QTF link environment: the model time and the QTF link settings read from the GlobalInformation
// and the control block.
#include "model/peripheral/qtf_link/qtf_link_environment.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"

QVO_SEAM_DEFINE(QtfLinkEnvironment)

namespace {

// One value shared by the whole process; it is true until set and then stays as last set.
bool g_TVLFlavour = true;

}  // namespace

void QtfLinkEnvironment::SetTVLFlavour(bool tvlFlavour) {
    g_TVLFlavour = tvlFlavour;
}

uint64_t QtfLinkEnvironment::Now() {
    return GetGlobalInformation()->GetCurrentTime();
}

QtfLinkSettings QtfLinkEnvironment::Settings() {
    // A new copy is filled on every call, so a caller that keeps one does not see later changes in
    // the objects it was read from.
    QtfLinkSettings settings;
    GlobalInformation* info = GetGlobalInformation();
    settings.QTFHeartBeat = info->GetQTFHeartBeat();
    settings.OwnSideA = info->IsSideA() != 0;
    settings.KQClientType = info->GetClientType();
    settings.TVLFlavour = g_TVLFlavour;
    // Without a global object, the trace switches and the call matching flag keep the defaults of
    // QtfLinkSettings.
    if (const GlobalObject* global = info->PeekGlobalObject()) {
        settings.TraceSimplified = global->GetTraceSimplified() != 0;
        settings.TraceCTIMsg = global->GetTraceCTIMsg() != 0;
        settings.TraceVXRTMessages = global->GetTraceVXRTMessages() != 0;
        // One switch covers two sources: either of them being nonzero turns it on.
        settings.TraceTaskOrPDMessages =
            global->GetTraceTaskEvents() != 0 || global->GetTracePDMessages() != 0;
        // Only the exact value 0x2222 sets this flag; another nonzero method leaves it false.
        settings.MatchCallsByMethod2222 = global->GetMethodForMatchingCalls() == 0x2222;
    }
    const QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
    // Without a control block, what was read above is still returned, and the fields below keep
    // their defaults.
    if (block == nullptr) return settings;
    settings.PendingPreRoutedCallsMonitorTimeout = block->GetPendingPreRoutedCallsMonitorTimeout();
    settings.NumCTIServers = block->GetNumCTIServers();
    settings.QTFNullTimeout = block->GetQTFNullTimeout();
    settings.QTFIdleTimeout = block->GetQTFIdleTimeout();
    settings.QTFConfiguredTimeout = block->GetQTFConfiguredTimeout();
    settings.QTFActiveTimeout = block->GetQTFActiveTimeout();
    settings.QTFIdleRetryDelayTime = block->GetQTFIdleRetryDelayTime();
    settings.QTFIdleRetryCount = block->GetQTFIdleRetryCount();
    settings.DisableForcedLogoutReasonCodeOnQTFOutofService =
        block->GetDisableForcedLogoutReasonCodeOnQTFOutofService();
    // Both conditions are needed: a nonzero synchronized value in the control block counts only
    // when the system is duplex.
    settings.Synchronized = info->IsDuplex() != 0 && block->GetSynchronized() != 0;
    settings.PhysicalControllerID = block->GetPhysicalControllerID();
    settings.SSOEnabled = static_cast<int16_t>(block->GetSSOEnabled());
    settings.DeploymentType = block->GetDeploymentType();
    settings.GlobalSecureFlag = static_cast<uint8_t>(block->GetGlobalSecureFlag());
    settings.RTAgentDataFlushTimeout = block->GetRTAgentDataFlushTimeout();
    settings.AgentAttributeSGATimeout = block->GetAgentAttributeSGATimeout();
    return settings;
}
