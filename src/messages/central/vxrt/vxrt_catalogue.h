// The VXRT message catalogue: one VXRTClassInfo per type 1 to 60, gathered from the five groups of
// bodies (routing-client control, routing dialogue, script and microapp, outcome and queueing, network
// call control). Types 19, 36, 52 and 54 have a description without a class (only the wire codec
// converts them).
#pragma once

#include <cstdint>
#include <span>

#include "messages/central/vxrt/vxrt_layout.h"

namespace vxrt {

// The description of a type, or null for a type outside 1 to 60.
const VXRTClassInfo* FindVXRTClass(int32_t type);
// The description of a type the caller knows to exist (a class's own type); an unknown one is a misuse
// (LNQFailMessage).
const VXRTClassInfo& VXRTClass(int32_t type);

// The groups' descriptions, each in type order.
std::span<const VXRTClassInfo> VXRTControlClasses();
std::span<const VXRTClassInfo> VXRTRoutingClasses();
std::span<const VXRTClassInfo> VXRTScriptClasses();
std::span<const VXRTClassInfo> VXRTOutcomeClasses();
std::span<const VXRTClassInfo> VXRTNetworkClasses();

}  // namespace vxrt
