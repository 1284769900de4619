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
    // A party left: logged with the cleared device, then the call ends as the default would end it.
    void ClearConnection(Call& call, const ConnectionIDObj& cleared, Call*) override {
        log.push_back("connection cleared " + std::to_string(call.GetCallID()) + " " + cleared.GetDeviceID());
        CallEnding::EndCall(call, 0, 1);
    }
};

}  // namespace csta_test
