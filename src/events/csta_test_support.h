// Test doubles the CSTA event tests share (tests only): a call ending that records the calls it ends
// and then ends them as the real one does.
#pragma once

#include <string>
#include <vector>

#include "model/call/call.h"
#include "model/call/seams/call_services.h"

namespace csta_test {

struct RecordingEnding : CallEnding {
    std::vector<std::string> log;
    void EndCall(Call& call, int32_t failed, int32_t notify) override {
        log.push_back("end " + std::to_string(call.GetCallID()) + " " + std::to_string(failed) + " " +
                      std::to_string(notify));
        CallEnding::EndCall(call, failed, notify);
    }
};

}  // namespace csta_test
