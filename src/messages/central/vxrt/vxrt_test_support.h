// Test helpers of the VXRT folder: a reporter that keeps the reason of every refused message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "messages/central/vxrt/vxrt_wrap.h"

namespace vxrt_test {

class RecordingReporter : public vxrt::VXRTReporter {
  public:
    void Refused(uint32_t reason, int32_t, size_t) override { reasons.push_back(reason); }
    std::vector<uint32_t> reasons;
};

}  // namespace vxrt_test
