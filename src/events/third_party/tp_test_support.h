// Test doubles of the third-party requests (tests only): the CTI clients' output with a reader of the relayed
// answers, and a pending-invocation map that keeps invocations by QVO invoke id, ids issued from 0xF0000000
// on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/object/std_object.h"
#include "foundation/object/timer.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "platform/byte_order.h"

namespace tp_test {

// The answers the CTI clients were sent: type and records.
struct CtiOutput : CtiClientOutput {
    struct Sent {
        uint8_t type;
        std::vector<uint8_t> records;
    };
    std::vector<Sent> sent;
    // Copies the bytes, so a test can read an answer after the sender's buffer is gone. Answers
    // stay in sending order.
    void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
        sent.push_back({type, std::vector<uint8_t>(records, records + length)});
    }
};

// A relayed answer: record 1 holds no texts (320 bytes), record 2 is {peripheral id, class, type}, record 3
// starts with the invoke ids.
struct Answer {
    uint16_t eventClass = 0, eventType = 0;
    int32_t invokeID = 0, clientInvokeID = 0, error = 0;
};
// Expects record 2 straight after the 320 bytes of record 1. Record 3 then starts at 326, which
// puts the invoke id at 326, the client invoke id at 330 and the error at 334.
inline Answer ReadAnswer(const std::vector<uint8_t>& records) {
    constexpr size_t kRecord2 = 320;
    Answer answer;
    // The last field ends at byte 338 (320 + 6 + 12). A shorter answer yields all zeros, which a
    // test can't tell from a real answer holding zeros.
    if (records.size() < kRecord2 + 6 + 12) return answer;
    answer.eventClass = platform::LoadU16(&records[kRecord2 + 2]);
    answer.eventType = platform::LoadU16(&records[kRecord2 + 4]);
    answer.invokeID = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 6]));
    answer.clientInvokeID = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 10]));
    answer.error = static_cast<int32_t>(platform::LoadU32(&records[kRecord2 + 14]));
    return answer;
}

class TestInvocation : public StdObject, public TPInvocation {
  public:
    ~TestInvocation() override {
        // The digit delay timer is made on first use, so there may be none to destroy.
        if (Timer* timer = GetTakeBacknXferDigitDelayTimer()) DestroyObject(timer);
    }
    StdObjectBase* AsObject() override { return this; }
};

class FakeInvocationMap : public TPInvocationMap {
  public:
    TPInvocation* AddInvocationByCTIInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request,
                                             const std::string& uniqueInstanceID, TPInvokeSource source,
                                             int32_t = 0) override {
        const int32_t qvo = NextQVOInvokeID();
        auto invocation = std::make_unique<TestInvocation>();
        // The request's own invoke id has to be read here, before SetInvokeID overwrites it with
        // the QVO id. The image is stored after that, so it carries the QVO id.
        invocation->SetOriginator(&peripheral, request.GetInvokeID(), request.GetClientInvokeID(), qvo,
                                  source, uniqueInstanceID);
        request.SetInvokeID(qvo);
        invocation->SetCSTAEvent(request.Image(), request.Area2());
        // The map takes ownership on the next line; this plain pointer stays valid until the entry
        // is removed or replaced.
        TPInvocation* filed = invocation.get();
        invocations[qvo] = std::move(invocation);
        ++added;
        return filed;
    }
    bool AddInvocationByQVOInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request) override {
        auto invocation = std::make_unique<TestInvocation>();
        // The request already carries its QVO invoke id, so none is issued, and -1 stands in both
        // client id places. Filing an id a second time destroys the earlier invocation.
        invocation->SetOriginator(&peripheral, -1, -1, request.GetInvokeID(), TPInvokeSource::kProcess, "");
        invocation->SetCSTAEvent(request.Image(), request.Area2());
        invocations[request.GetInvokeID()] = std::move(invocation);
        ++added;
        return true;
    }
    int32_t NextQVOInvokeID() override {
        // Counter 0 gives 0xF0000000 and 1 gives 0xF0000001. The mask keeps the top four bits set,
        // so ids repeat after 0x10000000 of them. As int32_t they are negative.
        return static_cast<int32_t>(0xF0000000u | (counter++ & 0x0FFFFFFFu));
    }
    TPInvocation* FindInvocationByQVOInvokeID(int32_t invokeID) override {
        auto found = invocations.find(invokeID);
        return found != invocations.end() ? found->second.get() : nullptr;
    }
    // Destroys the invocation along with its timer, so pointers from the find methods dangle
    // afterwards. An unknown id is ignored.
    void RemoveInvocation(int32_t invokeID) override { invocations.erase(invokeID); }
    TPInvocation* FindInvocationByRouterCallKey(const RouterCallKey& key) override {
        // Scans in ascending id order, so the lowest id wins if several invocations share a key.
        for (auto& [id, invocation] : invocations)
            if (invocation->GetPLQCallID() == key) return invocation.get();
        return nullptr;
    }

    std::map<int32_t, std::unique_ptr<TestInvocation>> invocations;
    uint32_t counter = 0;
    // Counts filings through both add methods and is not lowered by removal, unlike the size of
    // the map.
    int added = 0;
};

}  // namespace tp_test
