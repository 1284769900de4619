// The router call keys of the KQ as a call sees them: the reference-counted objects that hand out the
// sequence numbers of one router call key to the calls, tasks and pre-routed calls that share it. A call that
// is reset for reuse lets go of its reference on its key; the key's object is dropped when no reference is
// left. The routing client installs the provider (the key table lives above the call model); the default
// keeps no keys. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class CallRouterCallKeys {
  public:
    virtual ~CallRouterCallKeys() = default;
    // One reference on the key (date of call, router call id) is released; an unknown key changes nothing.
    virtual void Release(int32_t /*dateOfCall*/, int32_t /*routerCallID*/) {}
};
QVO_SEAM(CallRouterCallKeys)
