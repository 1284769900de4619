// Small helpers the routing client's sources share: the controller's global object (its trace switches)
// and its control block; either may not be made yet.
#pragma once

#include "controller/global_information.h"

namespace routing_support {

inline GlobalObject* Flags() {
    return GetGlobalInformation()->PeekGlobalObject();
}

inline QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

}  // namespace routing_support
