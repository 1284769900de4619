// Small helpers the IVR VXRT sources share: whether the KQ links its call managers with IVRs (client type 51
// or 52), the controller's trace switches and the trace switches' two common forms.
#pragma once

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "routing/ivr_link/dialogue_relay.h"

namespace ivr_vxrt {

inline bool LinkedKQ(const IVRLinkContext& context) {
    return context.kqClientType == 51 || context.kqClientType == 52;
}

inline GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}

inline bool TraceDefault() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceDefault() != 0;
}

// The simplified trace: a linked KQ with the simplified (or default) trace switch on.
inline bool TraceSimplified(const IVRLinkContext& context) {
    GlobalObject* flags = Flags();
    return LinkedKQ(context) && flags != nullptr && flags->GetTraceSimplified() != 0;
}

}  // namespace ivr_vxrt
