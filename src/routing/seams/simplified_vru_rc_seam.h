// The routing-client part of a call-manager peripheral's configuration as the IVR peripherals it serves
// take it (a simplified deployment, one provider: the IVR link above). The routing of a peripheral hands
// it a routing-client row that it applied on an update of an inactive service. The default passes it to
// nobody.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
struct RCTableRow;

class SimplifiedVRURCConfiguration {
  public:
    virtual ~SimplifiedVRURCConfiguration() = default;
    // `callManager` (client type 51 or 52) took `row` for its routing client `routingClientID`.
    virtual void ConfigureSimplifiedVRURCService(Peripheral& /*callManager*/, const RCTableRow& /*row*/,
                                                 int32_t /*routingClientID*/) {}
};
QVO_SEAM(SimplifiedVRURCConfiguration)
