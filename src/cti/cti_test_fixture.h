// Test fixture of the CTI control blocks (tests only): a fresh controller model with the clock at a fixed
// time, the process's own XRB handle 20, and sinks that record the blocks' traces, LNQ events and sent
// messages. The blocks a test makes are destroyed with the model.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "cti/cti_ctrl_block.h"
#include "platform/byte_order.h"

namespace cti_test {

inline constexpr uint8_t kCtiHandle = 40;
inline constexpr uint8_t kOwnHandle = 20;
inline constexpr uint64_t kSecond = 10000000ull;

struct Sent {
    uint8_t handle = 0;
    uint8_t type = 0;
    std::vector<int32_t> words;  // the body's 32-bit words (a trailing part shorter than 4 bytes dropped)
};

struct Event {
    uint32_t id = 0;
    std::vector<int32_t> numbers;
    std::string text;
};

class CtiTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetXRBHandle(kOwnHandle);
        info->SetSideA(1);
        now = kStart;
        info->SetCurrentTime(now, 0);
        savedTrace = CtiTraceSink();
        savedEvent = CtiEventSink();
        savedSend = CtiSendSink();
        CtiTraceSink() = [this](uint32_t, const std::string& text) { traces.push_back(text); };
        CtiEventSink() = [this](uint32_t id, const std::vector<int32_t>& numbers, const char* text) {
            events.push_back({id, numbers, text != nullptr ? text : ""});
        };
        CtiSendSink() = [this](uint8_t handle, uint8_t type, const uint8_t* body, size_t length) {
            Sent s{handle, type, {}};
            for (size_t at = 0; at + 4 <= length; at += 4)
                s.words.push_back(static_cast<int32_t>(platform::LoadU32(body + at)));
            sent.push_back(s);
        };
    }
    void TearDown() override {
        for (CTICtrlBlock* block : CTICtrlBlock::GetCTICtrlBlockList()) delete block;
        CTICtrlBlock::ForgetAll();
        CtiTraceSink() = savedTrace;
        CtiEventSink() = savedEvent;
        CtiSendSink() = savedSend;
        ModelTest::TearDown();
    }
    CTICtrlBlock* MakeBlock() {
        auto* block = new CTICtrlBlock(1, kCtiHandle, "tlqsrv");
        block->Register();
        CTICtrlBlock::AddBlock(block);
        return block;
    }
    // A block walked to CTI_IDLE or CTI_ACTIVE on side B without any side present.
    CTICtrlBlock* BlockIn(int32_t state) {
        CTICtrlBlock* block = MakeBlock();
        if (state == CTI_NULL) return block;
        block->SetActiveSide(kCtiSideB);
        block->SetState(CTI_IDLE);
        if (state == CTI_ACTIVE) block->SetState(CTI_ACTIVE);
        return block;
    }
    void Advance(int64_t seconds) {
        now += static_cast<uint64_t>(seconds) * kSecond;
        info->SetCurrentTime(now, 0);
    }
    int CountEvents(uint32_t id) const {
        int n = 0;
        for (const Event& e : events) n += e.id == id ? 1 : 0;
        return n;
    }
    int CountSent(uint8_t type) const {
        int n = 0;
        for (const Sent& s : sent) n += s.type == type ? 1 : 0;
        return n;
    }
    bool Traced(const std::string& text) const {
        for (const std::string& t : traces)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    void Clear() {
        traces.clear();
        events.clear();
        sent.clear();
    }

    uint64_t now = 0;
    std::vector<std::string> traces;
    std::vector<Event> events;
    std::vector<Sent> sent;
    CtiTraceSinkFn savedTrace;
    CtiEventSinkFn savedEvent;
    CtiSendFn savedSend;
};

}  // namespace cti_test
