// Test double of the pending-invocation map (tests only): invocations kept in a map by QVO invoke id, ids
// issued from 0xF0000000 on, with a record of what was filed and removed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/third_party/tp_invocations.h"
#include "foundation/object/std_object.h"
#include "foundation/object/timer.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"

namespace tp_test {

class TestInvocation : public StdObject, public TPInvocation {
  public:
    ~TestInvocation() override {
        if (Timer* timer = GetTakeBacknXferDigitDelayTimer()) DestroyObject(timer);
    }
    StdObjectBase* AsObject() override { return this; }
};

class FakeInvocationMap : public TPInvocationMap {
  public:
    TPInvocation* AddInvocationByCTIInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request,
                                             const std::string& uniqueInstanceID,
                                             TPInvokeSource source) override {
        const int32_t qvo = NextQVOInvokeID();
        auto invocation = std::make_unique<TestInvocation>();
        invocation->SetOriginator(&peripheral, request.GetInvokeID(), request.GetClientInvokeID(), qvo,
                                  source, uniqueInstanceID);
        request.SetInvokeID(qvo);
        invocation->SetCSTAEvent(request.Image(), request.Area2());
        TPInvocation* filed = invocation.get();
        invocations[qvo] = std::move(invocation);
        ++added;
        return filed;
    }
    bool AddInvocationByQVOInvokeID(Peripheral& peripheral, TPCSTARequestMsg& request) override {
        auto invocation = std::make_unique<TestInvocation>();
        invocation->SetOriginator(&peripheral, -1, -1, request.GetInvokeID(), TPInvokeSource::kProcess, "");
        invocation->SetCSTAEvent(request.Image(), request.Area2());
        invocations[request.GetInvokeID()] = std::move(invocation);
        ++added;
        return true;
    }
    int32_t NextQVOInvokeID() override {
        return static_cast<int32_t>(0xF0000000u | (counter++ & 0x0FFFFFFFu));
    }
    TPInvocation* FindInvocationByQVOInvokeID(int32_t invokeID) override {
        auto found = invocations.find(invokeID);
        return found != invocations.end() ? found->second.get() : nullptr;
    }
    void RemoveInvocation(int32_t invokeID) override { invocations.erase(invokeID); }
    TPInvocation* FindInvocationByRouterCallKey(const RouterCallKey& key) override {
        for (auto& [id, invocation] : invocations)
            if (invocation->GetPLQCallID() == key) return invocation.get();
        return nullptr;
    }

    std::map<int32_t, std::unique_ptr<TestInvocation>> invocations;
    uint32_t counter = 0;
    int added = 0;
};

}  // namespace tp_test
