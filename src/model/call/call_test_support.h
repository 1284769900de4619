// Test fixture of the call model (tests only): a fresh controller model whose control block makes real
// peripherals, peripheral 5 (client type 5) configured, and doubles of the call model's seams that record
// what they are asked: the call counter, the agents of the peripheral and the end of a call.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "model/call/call.h"
#include "model/call/call_model.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/services/peripheral_call_services.h"

namespace call_test {

// The post-increment hands out 1000 first, then 1001 and so on. The fixture holds this source as a
// member, so the count starts again at 1000 for each test.
struct CountingKeys : CallKeySource {
    int32_t next = 1000;
    int32_t NextCallCounter() override { return next++; }
};

// Agents by extension; every binding is recorded as "side ext handle/type sg call-type shadow cti".
struct RecordingAgents : CallAgents {
    std::map<std::string, CallAgentRef> agents;
    std::vector<std::string> log;
    // Looks only in the `agents` map, which a test fills beforehand. The peripheral is ignored, so
    // one extension finds the same agent on whichever peripheral asks. A miss returns false,
    // leaves `*agent` untouched and is not logged.
    bool FindAgentByExtension(Peripheral&, const char* extension, CallAgentRef* agent) override {
        auto found = agents.find(extension);
        if (found == agents.end()) return false;
        *agent = found->second;
        return true;
    }
    void AssignAgentCall(Peripheral&, Call&, const CSTAConnectionRecord&, const CallAgentRef& agent,
                         const Binding& b) override {
        // Side 1, agent KQ1A, line handle 2 of type 3, skill group 7 and call type 4 give "bind 1
        // KQ1A 2/3 sg7 ct4"; " shadow" and " cti" follow only when their flags are set.
        log.push_back("bind " + std::to_string(b.side) + " " + agent.agentID + " " +
                      std::to_string(b.lineHandle) + "/" + std::to_string(b.lineType) + " sg" +
                      std::to_string(b.skillGroup) + " ct" + std::to_string(b.callType) +
                      (b.shadow ? " shadow" : "") + (b.cti ? " cti" : ""));
    }
    void ReleaseDestinationAgent(Peripheral&, Call& call) override {
        // A call without a destination agent is logged as "release -", because a std::string must
        // not be built from a null pointer.
        log.push_back("release " + std::string(call.GetDestinationAgentID() != nullptr
                                                   ? call.GetDestinationAgentID()
                                                   : "-"));
    }
    void SetAgentActiveCallInvokeID(Peripheral&, const CallAgentRef& agent, int32_t invokeID) override {
        log.push_back("invoke " + agent.agentID + " " + std::to_string(invokeID));
    }
    void DialerDataChanged(Peripheral&, Call& call) override {
        log.push_back("dialer " + std::to_string(call.GetCallID()));
    }
    void AssignNewCallID(Peripheral&, const char* agentID, int32_t oldID, int32_t newID) override {
        log.push_back("rename " + std::string(agentID) + " " + std::to_string(oldID) + "->" +
                      std::to_string(newID));
    }
};

class CallModelTest : public controller_test::ModelTest {
  protected:
    // The order matters: the clock and the link environment are set and the maker is registered
    // before the model is created and peripheral 5 added, since adding a peripheral relies on that
    // maker to get a real Peripheral.
    void SetUp() override {
        ModelTest::SetUp();
        env.now = kStart;
        SetQtfLinkEnvironment(&env);
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        CreateModel();
        peripheral = AddPeripheral(5, 5);
        // The seams get the addresses of fixture members, so TearDown has to take them back before
        // the fixture is destroyed.
        SetCallKeySource(&keys);
        SetCallAgents(&agents);
        InstallCallModel();
    }
    // The key source and the agents are withdrawn before the base teardown, which therefore
    // records nothing in the doubles. The peripheral call services and the link environment stay
    // in place until it has finished.
    void TearDown() override {
        SetCallKeySource(nullptr);
        SetCallAgents(nullptr);
        ModelTest::TearDown();
        SetPeripheralCallServices(nullptr);
        SetQtfLinkEnvironment(nullptr);
    }
    Peripheral* AddPeripheral(int32_t id, int32_t clientType) {
        // The cast yields null when the block returns no object or one that is not a Peripheral.
        return dynamic_cast<Peripheral*>(block->AddPeripheral(id, "periph", clientType));
    }
    // An active call of the peripheral's pool.
    Call* NewActiveCall(int32_t callID, Peripheral* owner = nullptr) {
        Peripheral* where = owner != nullptr ? owner : peripheral;
        // The call comes from the pool of the same peripheral whose active list it then joins; a
        // null owner selects the fixture's peripheral 5.
        Call* call = CallPool::FindOrCreate(*where)->Allocate(callID);
        where->Calls().AddActiveCall(call);
        return call;
    }

  public:
    static CSTAConnectionRecord Connection(int32_t callID, const char* device, int32_t type = 0) {
        CSTAConnectionRecord record;
        record.callID = callID;
        // A device name too long for the record is cut, and the result is still NUL-terminated.
        std::snprintf(record.deviceID, sizeof record.deviceID, "%s", device);
        record.deviceIDType = type;
        return record;
    }

  protected:
    peripheral_test::TestEnvironment env;
    Peripheral* peripheral = nullptr;
    CountingKeys keys;
    RecordingAgents agents;
};

}  // namespace call_test
