// The XRB message classes whose metering the control block's XRBMessageClassMetering setting switches
// on, in this order.
#pragma once

#include <cstdint>

namespace qvo_ctrl_block {

inline constexpr int32_t kMeteredClasses[] = {0, 3, 6, 10, 133, 129, 130, 17, 136};

}  // namespace qvo_ctrl_block
